// The statistics reporter. Each milestone of an uninstall goes to the
// statistics endpoint as one HTTP GET
//   http://<statistics host>/dot?ptype=velawp&pid={pid}&type={type}&action={action}&appver={ver}&mid={mid}&mid2={mid2}
// with the event's extra text appended as it stands. Nothing is escaped. An
// event without a type or an action is not sent. Events go out on a detached
// thread each, so no caller ever waits; without a connection they are
// dropped. Values still empty at the first send are filled once from their
// fallbacks (the version of rudare.exe next to the program, mid, the "pid"
// of the product's settings, the program's own version, mid2).
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "base/singleton.h"
#include "report/oem_url_table.h"
#include "report/statistic_event.h"

// The statistics host the build was configured with.
extern const wchar_t kStatisticsHost[];

typedef std::function<void(bool)> DownloadCallback;

class CStatistic : public CSingletonT<CStatistic>, public IStatisticEventSink {
public:
    // The URL with the OEM host applied, fetched synchronously or on a
    // thread of its own.
    virtual bool SendUrl(const std::wstring& url, bool synchronous);
    // "a.b.c.d" of the file's fixed version; false when it has none, or a
    // version block larger than 0x3FFF bytes.
    virtual bool GetFileVersion(const wchar_t* path, wchar_t* out, int capacity);
    // A modem, LAN or proxy connection, or else a gateway.
    virtual bool IsConnected();
    virtual bool HasGateway();
    // Fetches the URL into the file, or, without one, into memory (nothing
    // stays on disk). Synchronous: calls the callback with the success.
    // Asynchronous: true when the thread started; the thread fetches only
    // when IsConnected() holds and drops the event (and the callback)
    // otherwise.
    virtual bool Download(const std::wstring& url, const std::wstring& file, bool asynchronous,
                          const DownloadCallback& callback);
    virtual void GetMid(wchar_t* out, int capacity);
    // The process's mid2 (GetMid2 of machineid/new_mid.h, worked out once
    // per process); false, with an empty text, for fewer than 50 characters
    // of room or when there is none.
    virtual bool GetMid2(wchar_t* out, int capacity);

    void SetType(const std::wstring& type);
    // Keeps the file's version as the product's.
    void SetAppVersionFromFile(const std::wstring& path);

    bool SendEvent(const std::wstring& action, const std::wstring& extra, bool synchronous,
                   const DownloadCallback& callback);
    // The program's events: asynchronous, without a callback.
    void SendEvent(const std::wstring& action, const std::wstring& extra) override;

    // The event's URL before the OEM host, with the fallbacks filled; empty
    // when the event is not sent.
    std::wstring EventUrl(const std::wstring& action, const std::wstring& extra);

    // Waits at most timeoutMs for the asynchronous events still on their way
    // (the program calls it as it ends, so that its last event is not lost);
    // whether none is left.
    bool WaitForEventsInFlight(DWORD timeoutMs);
    int EventsInFlightForTesting() const { return m_inFlight.load(); }

protected:
    friend class CSingletonT<CStatistic>;
    CStatistic();

private:
    void FillFallbacks();

    std::mutex m_lock;  // the fields, filled from any thread
    std::wstring m_appVersion;
    std::wstring m_mid;
    std::wstring m_type;
    std::wstring m_pid;
    std::wstring m_moduleVersion;
    std::wstring m_mid2;
    bool m_filled = false;
    COemUrlTable m_oemTable;
    std::atomic<int> m_inFlight{0};

    friend unsigned __stdcall DownloadThread(void* parameter);
};
