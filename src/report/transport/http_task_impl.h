// One request of the transport (IHttpTask) and the worker thread that runs
// it.
//
// Start hands a copy of the request to a new worker thread and returns; the
// worker makes the request with synchronous WinHTTP calls and tells the
// callback: HttpTaskStarted, HttpTaskReceiving once the answer's headers are
// in, then exactly one final event, HttpTaskCompleted (a 2xx answer, with its
// body) or HttpTaskFailed (no answer, a time-out, a stop, a status not 2xx,
// a body over kMaxBodySize). A failed event carries the body of an answer
// that was read whole (a 500's, say); the consumer goes by the state.
//
// Lifetime, the part that matters:
//   - The task is shared: the caller's handle holds one reference and gives
//     it up in Release; each run holds another until its worker ends. A
//     released task that still runs frees nothing its worker uses.
//   - Every callback is made under the task's callback lock. Release and
//     SetCallback(nullptr) take that lock, so they wait for a callback in
//     progress on the worker; the lock is recursive, so both may be called
//     from inside the callback itself. After Release (or the factory's end,
//     Mute) no callback is made again.
//   - Stopping a run (Cancel, Release, the factory's end) marks it stopped
//     and never waits for the worker. Only the worker uses the run's WinHTTP
//     handles and only the worker closes them: WinHTTP hands a closed
//     handle's value to the next handle it makes (under Wine the lowest free
//     number, at once), so a handle closed by the stopping thread could
//     belong to a newer request by the time the worker made its next call
//     with it. The worker looks at the mark before each step; a call it is
//     blocked in runs to its own end (an answer, the connection's end or the
//     time-out) before the worker sees the stop. The run ends as failed and
//     the worker ends on its own.
//   - Each worker holds a reference on this library's module and ends with
//     FreeLibraryAndExitThread, so the caller may free the library while an
//     abandoned request still runs.
//
// Lock order: callback lock, then the task's lock, then the factory's lock.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/http_task.h"
#include "report/transport/internet_handle.h"
#include "report/transport/sync.h"

namespace transport {

class CHttpTask;
class CHttpTaskFactory;

// The largest answer body a task takes; a longer one fails the task.
constexpr size_t kMaxBodySize = 1024 * 1024;

// A request's time-outs, milliseconds. The connect time-out bounds the name
// resolution too; the receive time-out bounds each read and the wait for the
// answer's headers.
struct Timeouts {
    int32_t connectMs = 10000;
    int32_t sendMs = 15000;
    int32_t receiveMs = 30000;
};

// What a run sends, copied from the task at Start so that the caller may
// change the task while the request runs.
struct RequestPlan {
    const wchar_t* verb = L"GET";
    bool readsBody = true;  // not for HEAD
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring object;  // path and query, without a fragment
    std::vector<std::wstring> headers;
    bool sendsForm = false;
    std::string form;
    Timeouts timeouts;
    bool decompress = false;
};

// Fills the plan's address from an http or https URL; false for anything
// else.
bool PlanAddress(const wchar_t* url, RequestPlan* plan);

// A reference on a task, given up when the holder goes.
class CTaskReference {
public:
    CTaskReference() : m_task(nullptr) {}
    explicit CTaskReference(CHttpTask* task);  // adds a reference
    ~CTaskReference();
    CTaskReference(const CTaskReference&) = delete;
    CTaskReference& operator=(const CTaskReference&) = delete;

    CHttpTask* Get() const { return m_task; }
    CHttpTask* operator->() const { return m_task; }

private:
    CHttpTask* m_task;
};

// One run of a task's request: what its worker thread owns. The factory
// lists it from Start until the worker has made its last callback.
struct WorkerRun {
    explicit WorkerRun(CHttpTask* owner) : task(owner) {}

    CTaskReference task;
    CModuleReference module;
    DWORD threadId = 0;  // the worker's own, set by the worker under the factory's lock
    RequestPlan plan;
};

class CHttpTask final : public IHttpTask {
public:
    // Holds a reference on the factory; the caller's reference is the first.
    explicit CHttpTask(CHttpTaskFactory* factory);

    void __stdcall SetCallback(IHttpTaskCallback* callback) override;
    int32_t __stdcall Start(int32_t verb, const wchar_t* url) override;
    void __stdcall Cancel() override;
    void __stdcall Release() override;
    int32_t __stdcall AddHeaderW(const wchar_t* line) override;
    void __stdcall SetTimeouts(int32_t connectMs, int32_t sendMs, int32_t receiveMs) override;
    int32_t __stdcall AddFieldA(const char* name, const char* value) override;
    int32_t __stdcall AddFieldW(const wchar_t* name, const wchar_t* value) override;
    int32_t __stdcall GetStatusCode() override;
    int32_t __stdcall GetBodySize() override;
    void __stdcall SetUserData(void* data) override;
    void* __stdcall GetUserData() override;
    int32_t __stdcall SetOption(const char* name, int32_t value) override;

    void AddReference();
    void ReleaseReference();

    // No callback is made after Mute returns; one in progress on another
    // thread is waited for.
    void Mute();
    // Marks the running request, if any, stopped: its worker ends the run
    // as failed at its next step. Touches no handle of the run.
    void Abort();

    CHttpTask(const CHttpTask&) = delete;
    CHttpTask& operator=(const CHttpTask&) = delete;

private:
    struct Outcome {
        bool completed = false;
        bool answered = false;  // a body was read, body holds it
        std::string body;
    };

    ~CHttpTask();

    static DWORD WINAPI WorkerMain(void* parameter);
    void Work(WorkerRun* run);
    Outcome Perform(const RequestPlan& plan);
    bool ReadBody(HINTERNET request, std::string* body);
    void Deliver(HttpTaskState state, const char* body);
    int32_t AddField(const std::string& name, const std::string& value);

    bool Stopped();

    volatile LONG m_references;
    CHttpTaskFactory* const m_factory;

    CSection m_callbackLock;  // held during every callback
    IHttpTaskCallback* m_callback;
    bool m_muted;

    CSection m_lock;  // everything below
    bool m_running;
    bool m_stopped;
    std::vector<std::wstring> m_headers;
    std::string m_form;
    Timeouts m_timeouts;
    int32_t m_ungzip;
    int32_t m_gzip;
    int32_t m_statusCode;
    int32_t m_bodySize;
    void* m_userData;
};

}  // namespace transport
