/*
 * Builds statistics event URLs from a template and sends each as an HTTP GET whose answer is
 * dropped. EventUrl fills the template under m_lock, filling still-empty identity values once
 * through FillFallbacks, and SendEvent hands the URL, with the OEM host applied, to Download.
 * Download either fetches on the calling thread (URLDownloadToFileW into a file, or
 * FetchIntoMemory) or packs the request into a DownloadRecord for DownloadThread. m_inFlight
 * counts each record from before its thread starts until the thread is done with it, which is what
 * WaitForEventsInFlight polls. The thread sends only when IsConnected finds a connection or a
 * gateway.
 */
#include "report/statistic.h"

#include <windows.h>
#include <iphlpapi.h>
#include <urlmon.h>
#include <wininet.h>

#include <cwchar>
#include <memory>
#include <vector>

#include "base/product_registry.h"
#include "base/program_path.h"
#include "base/simple_thread.h"
#include "base/smart_logger.h"
#include "machineid/mid.h"
#include "machineid/new_mid.h"
#include "report_hosts.h"

const wchar_t kStatisticsHost[] = VORUD_STATISTICS_HOST;

namespace {

// Character limit for the mid, mid2 and pid fallbacks; the text buffers that receive them are one
// longer, for the terminator.
const size_t kMaxIdentity = 260;
// Character limits an asynchronous record keeps of the URL and the file; anything longer is cut,
// not refused.
const size_t kMaxUrl = 2047;
const size_t kMaxFile = 519;
const DWORD kMaxVersionBlock = 0x3FFF;

// Every {name} is replaced by ReplaceAll with its value unescaped, so a value holding "&" or "="
// changes the query.
const wchar_t kEventTemplate[] =
    L"http://{host}/dot?ptype=velawp&pid={pid}&type={type}&action={action}&appver={ver}&mid={mid}&mid2={mid2}";

// The search resumes after the inserted value, so a value that itself contains the placeholder is
// not replaced again: "{a}{a}" with "x" gives "xx" after two replacements.
void ReplaceAll(std::wstring* text, const std::wstring& placeholder, const std::wstring& value) {
    for (size_t at = text->find(placeholder); at != std::wstring::npos; at = text->find(placeholder, at + value.size()))
        text->replace(at, placeholder.size(), value);
}

// One asynchronous event, owned by its thread.
struct DownloadRecord {
    CStatistic* target;
    std::wstring url;
    std::wstring file;
    DownloadCallback callback;
};

// Internet handles closed when they go.
struct InternetHandle {
    explicit InternetHandle(HINTERNET handle) : handle(handle) {}
    ~InternetHandle() {
        if (handle) ::InternetCloseHandle(handle);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET handle;
};

// Applied separately to connecting, sending and receiving, so one request can take longer than
// this in total.
const DWORD kFetchTimeoutMs = 30000;
// The longest answer body an event reads, as the transport's requests; a
// longer (or endless) one fails the event.
const ULONGLONG kMaxAnswerSize = 1024 * 1024;

// The answer's Content-Length; false when it has none. Digits past what 64
// bits hold read as the largest value, beyond any cap.
bool QueryContentLength(HINTERNET request, ULONGLONG* length) {
    wchar_t text[32] = {};
    DWORD size = sizeof(text);
    if (!::HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) return false;
    const wchar_t* digit = text;
    while (*digit == L' ') ++digit;
    if (*digit < L'0' || *digit > L'9') return false;
    ULONGLONG value = 0;
    for (; *digit >= L'0' && *digit <= L'9'; ++digit) {
        if (value > (~0ULL - 9) / 10) {
            *length = ~0ULL;
            return true;
        }
        value = value * 10 + static_cast<ULONGLONG>(*digit - L'0');
    }
    *length = value;
    return true;
}

// An HTTP GET of the URL whose answer is read and dropped: never served from
// the cache (the same event sent twice is two requests) and never written
// to it, so nothing stays on disk. Success is an answer below 400 read to
// its end: a body over kMaxAnswerSize, a read that fails (a connection reset
// mid-body) or a body shorter than its Content-Length is a failure.
bool FetchIntoMemory(const std::wstring& url) {
    InternetHandle session(::InternetOpenW(L"Mozilla/4.0 (compatible)", INTERNET_OPEN_TYPE_PRECONFIG, nullptr,
                                           nullptr, 0));
    if (!session.handle) return false;
    // Set on the session so the request opened from it uses them; a failed option is ignored.
    DWORD timeout = kFetchTimeoutMs;
    const DWORD options[] = {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                             INTERNET_OPTION_RECEIVE_TIMEOUT};
    for (DWORD option : options)
        ::InternetSetOptionW(session.handle, option, &timeout, sizeof(timeout));
    InternetHandle request(::InternetOpenUrlW(
        session.handle, url.c_str(), nullptr, 0,
        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_UI, 0));
    if (!request.handle) return false;
    DWORD status = 0;
    DWORD size = sizeof(status);
    // A status that cannot be read fails the event; 1xx to 3xx count as answered.
    if (!::HttpQueryInfoW(request.handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) ||
        status >= 400)
        return false;
    ULONGLONG announced = 0;
    const bool hasLength = QueryContentLength(request.handle, &announced);
    // An announced length over the cap fails before any byte is read.
    if (hasLength && announced > kMaxAnswerSize) return false;
    char buffer[4096];
    ULONGLONG received = 0;
    for (;;) {
        // At most one byte past the cap is read, to see that it is passed.
        const ULONGLONG room = kMaxAnswerSize + 1 - received;
        // With 1048570 bytes received, room is 7 and 7 bytes are asked for; reading all 7 makes
        // 1048577, over the cap, and the event fails.
        const DWORD wanted = room < sizeof(buffer) ? static_cast<DWORD>(room) : sizeof(buffer);
        DWORD read = 0;
        if (!::InternetReadFile(request.handle, buffer, wanted, &read)) return false;
        if (read == 0) break;
        received += read;
        if (received > kMaxAnswerSize) return false;
    }
    // Without a Content-Length any body up to the cap counts; with one, 10 announced and 8
    // received is a failure.
    return !hasLength || received == announced;
}

}  // namespace

unsigned __stdcall DownloadThread(void* parameter) {
    // The thread owns the record from here. An empty URL or no connection sends nothing, and then
    // the callback is never called.
    std::unique_ptr<DownloadRecord> record(static_cast<DownloadRecord*>(parameter));
    CStatistic* target = record->target;
    if (!record->url.empty() && target->IsConnected())
        target->Download(record->url, record->file, false, record->callback);
    // Destroying the record, with its copy of the callback, before the count drops means a caller
    // that sees zero in flight finds nothing of the record still alive.
    record.reset();
    // The target must outlive every thread it started; the count falls only after the record is
    // gone.
    --target->m_inFlight;
    return 0;
}

CStatistic::CStatistic() : m_oemTable(L"rudare") {}

bool CStatistic::SendUrl(const std::wstring& url, bool synchronous) {
    // Without a file the answer goes to memory; no callback is given, so the result reaches only
    // the return value.
    return Download(m_oemTable.ApplyStatisticsHost(url), std::wstring(), !synchronous, DownloadCallback());
}

bool CStatistic::GetFileVersion(const wchar_t* path, wchar_t* out, int capacity) {
    // The output is cleared first, so every failure below leaves empty text.
    if (!out || capacity <= 0) return false;
    out[0] = L'\0';
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
    // A size of 0 means the file has no version resource or could not be read.
    if (size == 0 || size > kMaxVersionBlock) return false;
    std::vector<BYTE> block(size);
    if (!::GetFileVersionInfoW(path, 0, size, block.data())) return false;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root block "\\" is the fixed file information; a shorter block than the structure is
    // refused.
    if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
        length < sizeof(VS_FIXEDFILEINFO))
        return false;
    return std::swprintf(out, capacity, L"%d.%d.%d.%d", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                         HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS)) > 0;
}

bool CStatistic::IsConnected() {
    DWORD flags = 0;
    if (::InternetGetConnectedState(&flags, 0) &&
        (flags & (INTERNET_CONNECTION_MODEM | INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_PROXY)))
        return true;
    // Reached when the connected state fails or names none of the three kinds; a gateway alone
    // then counts as connected.
    return HasGateway();
}

bool CStatistic::HasGateway() {
    ULONG size = 648;
    std::vector<BYTE> buffer(size);
    // On ERROR_BUFFER_OVERFLOW the first call writes the needed size into size, and the second
    // call uses a buffer of that size; any other result, or a second failure, gives false.
    DWORD result = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    if (result == ERROR_BUFFER_OVERFLOW) {
        buffer.resize(size);
        result = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    }
    if (result != ERROR_SUCCESS) return false;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()); adapter; adapter = adapter->Next)
        if (adapter->GatewayList.IpAddress.String[0] != '\0') return true;
    return false;
}

bool CStatistic::Download(const std::wstring& url, const std::wstring& file, bool asynchronous,
                          const DownloadCallback& callback) {
    // The asynchronous path returns before the URL is checked; an empty URL is dropped later by
    // DownloadThread.
    if (asynchronous) {
        auto* record = new DownloadRecord{this, url.substr(0, kMaxUrl), file.substr(0, kMaxFile), callback};
        // Counted before the thread starts, so the count cannot read zero while the thread is
        // still pending; undone if the start fails.
        ++m_inFlight;
        CSimpleThread thread;
        if (!thread.Start(&DownloadThread, record)) {
            delete record;
            --m_inFlight;
            return false;
        }
        return true;
    }
    // A synchronous call with an empty URL fails without calling the callback.
    if (url.empty()) return false;
    bool ok = false;
    if (!file.empty()) {
        // With a file the answer is written there; the callback receives the same result as the
        // return value.
        ok = SUCCEEDED(::URLDownloadToFileW(nullptr, url.c_str(), file.c_str(), 0, nullptr));
    } else {
        ok = FetchIntoMemory(url);
    }
    if (callback) callback(ok);
    return ok;
}

void CStatistic::GetMid(wchar_t* out, int capacity) { ::GetMid(out, static_cast<size_t>(capacity)); }

bool CStatistic::GetMid2(wchar_t* out, int capacity) {
    if (!out || capacity <= 0) return false;
    // The process's one mid2 object: computed once, whoever asks first.
    if (::GetMid2(out, static_cast<size_t>(capacity)) == S_OK) return true;
    out[0] = L'\0';
    return false;
}

void CStatistic::SetType(const std::wstring& type) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_type = type;
}

void CStatistic::SetAppVersionFromFile(const std::wstring& path) {
    wchar_t version[64] = {};
    // A file without a version stores an empty string, which FillFallbacks can still fill if no
    // event has been sent yet.
    GetFileVersion(path.c_str(), version, 64);
    std::lock_guard<std::mutex> guard(m_lock);
    m_appVersion = version;
}

void CStatistic::FillFallbacks() {
    // The caller holds m_lock. m_filled is set before the lookups, so each source is asked at most
    // once even when it gives nothing.
    if (m_filled) return;
    m_filled = true;
    const std::wstring program = RunningProgramPath();
    wchar_t text[kMaxIdentity + 1] = {};
    // The version buffers are given a capacity of 64 even though text is larger.
    if (m_appVersion.empty() && GetFileVersion((RunningProgramFolder() + L"\\rudare.exe").c_str(), text, 64))
        m_appVersion = text;
    if (m_mid.empty()) {
        text[0] = L'\0';
        GetMid(text, kMaxIdentity + 1);
        m_mid = text;
    }
    if (m_pid.empty()) m_pid = ReadChannelIdAsStored(kMaxIdentity);
    if (m_moduleVersion.empty() && GetFileVersion(program.c_str(), text, 64)) m_moduleVersion = text;
    if (m_mid2.empty()) {
        text[0] = L'\0';
        GetMid2(text, kMaxIdentity + 1);
        m_mid2 = text;
    }
}

std::wstring CStatistic::EventUrl(const std::wstring& action, const std::wstring& extra) {
    std::lock_guard<std::mutex> guard(m_lock);
    // An empty action or type returns before FillFallbacks, so such a call fills nothing.
    if (action.empty() || m_type.empty()) return std::wstring();
    FillFallbacks();
    std::wstring url = kEventTemplate;
    ReplaceAll(&url, L"{host}", kStatisticsHost);
    ReplaceAll(&url, L"{type}", m_type);
    ReplaceAll(&url, L"{action}", action);
    ReplaceAll(&url, L"{ver}", m_appVersion);
    ReplaceAll(&url, L"{modver}", m_moduleVersion);
    ReplaceAll(&url, L"{mid}", m_mid);
    ReplaceAll(&url, L"{mid2}", m_mid2);
    ReplaceAll(&url, L"{pid}", m_pid);
    // The extra text is appended after every replacement, so placeholders inside it are left as
    // written.
    return url + extra;
}

bool CStatistic::SendEvent(const std::wstring& action, const std::wstring& extra, bool synchronous,
                           const DownloadCallback& callback) {
    const std::wstring url = EventUrl(action, extra);
    if (url.empty()) return false;
    // With a callback the URL goes to Download directly, since SendUrl passes none; either way the
    // OEM host is applied and an asynchronous send reports only whether its thread started.
    if (callback) return Download(m_oemTable.ApplyStatisticsHost(url), std::wstring(), !synchronous, callback);
    return SendUrl(url, synchronous);
}

bool CStatistic::WaitForEventsInFlight(DWORD timeoutMs) {
    const DWORD start = ::GetTickCount();
    while (m_inFlight.load() > 0) {
        // Unsigned subtraction keeps the elapsed time right across a GetTickCount wrap; a time-out
        // of 0 fails at once when an event is in flight. The count is polled every 10 ms.
        if (::GetTickCount() - start >= timeoutMs) return false;
        ::Sleep(10);
    }
    return true;
}

void CStatistic::SendEvent(const std::wstring& action, const std::wstring& extra) {
    SendEvent(action, extra, false, DownloadCallback());
}
