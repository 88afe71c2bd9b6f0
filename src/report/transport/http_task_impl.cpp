/*
 * Runs HTTP requests through WinHTTP, one worker thread per started request. Start copies the
 * task's headers, form and timeouts under m_lock into a RequestPlan inside a WorkerRun, enlists
 * the run with the factory and starts WorkerMain. The worker performs the plan and reports
 * HttpTaskStarted, HttpTaskReceiving and then HttpTaskCompleted or HttpTaskFailed through Deliver.
 * Abort sets m_stopped, which the worker checks between steps, and Mute, under m_callbackLock,
 * ends every later callback. Reference counts keep the task alive while its run exists and the
 * factory alive while any task exists.
 */
#include "report/transport/http_task_impl.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "base/handle.h"
#include "report/transport/form_body.h"
#include "report/transport/http_factory.h"

namespace transport {

namespace {

const wchar_t kUserAgent[] = L"ZadEREd/1.0";
const wchar_t kFormContentType[] = L"Content-Type: application/x-www-form-urlencoded";
// Address space reserved for a worker's stack: room for WinHTTP and TLS,
// and hundreds of abandoned workers still fit a 32-bit process.
const SIZE_T kWorkerStack = 512 * 1024;
// Bytes asked for per read; ReadBody puts this buffer on the heap instead of the worker's reserved
// stack.
const DWORD kReadChunk = 16 * 1024;

// Any other verb gives null, which makes Start return 0.
const wchar_t* VerbName(int32_t verb) {
    switch (verb) {
        case HttpVerbGet: return L"GET";
        case HttpVerbHead: return L"HEAD";
        case HttpVerbPost: return L"POST";
        default: return nullptr;
    }
}

// The answer's Content-Length; false when it has none.
bool QueryContentLength(HINTERNET request, ULONGLONG* length) {
    wchar_t text[32] = {};
    DWORD size = sizeof(text);
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                               WINHTTP_NO_HEADER_INDEX)) {
        return false;
    }
    ULONGLONG value = 0;
    const wchar_t* digit = text;
    while (*digit == L' ') ++digit;
    if (*digit < L'0' || *digit > L'9') return false;
    for (; *digit >= L'0' && *digit <= L'9'; ++digit) {
        if (value > (~0ULL - 9) / 10) {
            *length = ~0ULL;  // beyond any cap
            return true;
        }
        value = value * 10 + static_cast<ULONGLONG>(*digit - L'0');
    }
    *length = value;
    return true;
}

// 0 when the status cannot be read; 0 then fails the 200 to 299 test in Perform, so the request
// ends as failed with its body.
DWORD QueryStatusCode(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return 0;
    }
    return status;
}

// The result is ignored, so each option is set only where WinHTTP accepts it.
void SetDwordOption(HINTERNET handle, DWORD option, DWORD value) {
    ::WinHttpSetOption(handle, option, &value, sizeof(value));
}

}  // namespace

bool PlanAddress(const wchar_t* url, RequestPlan* plan) {
    if (!url || !*url) return false;
    URL_COMPONENTS parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(url, 0, 0, &parts)) return false;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
    if (!parts.lpszHostName || parts.dwHostNameLength == 0) return false;

    plan->secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    plan->host.assign(parts.lpszHostName, parts.dwHostNameLength);
    plan->port = parts.nPort;
    plan->object.clear();
    if (parts.lpszUrlPath) plan->object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (plan->object.empty()) plan->object = L"/";
    if (parts.lpszExtraInfo) {
        std::wstring extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        plan->object += extra.substr(0, extra.find(L'#'));  // a fragment stays with the client
    }
    return true;
}

// Holds one reference on the task for its own lifetime; a null task is allowed.
CTaskReference::CTaskReference(CHttpTask* task) : m_task(task) {
    if (m_task) m_task->AddReference();
}

CTaskReference::~CTaskReference() {
    if (m_task) m_task->ReleaseReference();
}

// The starting reference is the caller's and is dropped by Release; the reference taken on the
// factory keeps the factory alive as long as the task.
CHttpTask::CHttpTask(CHttpTaskFactory* factory)
    : m_references(1),
      m_factory(factory),
      m_callback(nullptr),
      m_muted(false),
      m_running(false),
      m_stopped(false),
      m_ungzip(0),
      m_gzip(0),
      m_statusCode(0),
      m_bodySize(0),
      m_userData(nullptr) {
    m_factory->AddReference();
}

CHttpTask::~CHttpTask() { m_factory->ReleaseReference(); }

void CHttpTask::AddReference() { ::InterlockedIncrement(&m_references); }

void CHttpTask::ReleaseReference() {
    if (::InterlockedDecrement(&m_references) == 0) delete this;
}

// ------------------------------------------------------------ the caller's

void __stdcall CHttpTask::SetCallback(IHttpTaskCallback* callback) {
    // After Mute the callback cannot be set again, so a released or closed task never regains one.
    CSectionLock lock(m_callbackLock);
    if (!m_muted) m_callback = callback;
}

int32_t __stdcall CHttpTask::Start(int32_t verb, const wchar_t* url) {
    // Returns 1 once the worker thread exists; unknown verbs, bad URLs, a task already running,
    // low memory, a module that cannot be held, a closed factory and a failed thread create all
    // give 0. HEAD reads no body, and only POST carries the form.
    const wchar_t* verbName = VerbName(verb);
    if (!verbName) return 0;
    // The run holds a reference on the task from here; taking it back gives
    // up that reference, and the module's.
    std::unique_ptr<WorkerRun> run(new (std::nothrow) WorkerRun(this));
    if (!run) return 0;
    try {
        if (!PlanAddress(url, &run->plan)) return 0;
        run->plan.verb = verbName;
        run->plan.readsBody = verb != HttpVerbHead;
        CSectionLock lock(m_lock);
        // m_running is claimed under the lock, so a second Start before the worker finishes gets
        // 0.
        if (m_running) return 0;
        run->plan.headers = m_headers;
        run->plan.sendsForm = verb == HttpVerbPost;
        if (run->plan.sendsForm) run->plan.form = m_form;
        run->plan.timeouts = m_timeouts;
        run->plan.decompress = m_ungzip != 0;
        m_running = true;
        m_stopped = false;
        m_statusCode = 0;
        m_bodySize = 0;
    } catch (...) {
        return 0;
    }

    // The module stays loaded for the worker. Enlisting fails once the factory is closed; when the
    // thread fails, the run is delisted so Close does not wait for it, and the unique_ptr then
    // drops its references.
    if (run->module.Acquire() && m_factory->Enlist(run.get())) {
        CHandle thread(::CreateThread(nullptr, kWorkerStack, &CHttpTask::WorkerMain, run.get(),
                                      STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
        if (thread) {
            run.release();  // the worker's now
            return 1;
        }
        m_factory->Delist(run.get());
    }
    CSectionLock lock(m_lock);
    m_running = false;
    return 0;
}

// Stops only: a callback still set receives the final HttpTaskFailed.
void __stdcall CHttpTask::Cancel() { Abort(); }

void __stdcall CHttpTask::Release() {
    // Mute comes first and waits for a callback in progress, so none reaches the caller after
    // Release returns; the worker's own reference keeps the task alive until it ends.
    Mute();
    Abort();
    ReleaseReference();
}

int32_t __stdcall CHttpTask::AddHeaderW(const wchar_t* line) {
    // Lines without a colon, starting with one, or holding CR or LF are refused, so each entry
    // stays one header line. Perform adds them with replace, so a same-named header, Content-Type
    // included, overrides an earlier one.
    if (!line) return 0;
    const wchar_t* colon = std::wcschr(line, L':');
    if (!colon || colon == line || std::wcspbrk(line, L"\r\n")) return 0;
    try {
        CSectionLock lock(m_lock);
        m_headers.emplace_back(line);
    } catch (...) {
        return 0;
    }
    return 1;
}

void __stdcall CHttpTask::SetTimeouts(int32_t connectMs, int32_t sendMs, int32_t receiveMs) {
    // Values of 0 or less take the Timeouts defaults; they apply from the next Start, which copies
    // them into the plan.
    const Timeouts defaults;
    CSectionLock lock(m_lock);
    m_timeouts.connectMs = connectMs > 0 ? connectMs : defaults.connectMs;
    m_timeouts.sendMs = sendMs > 0 ? sendMs : defaults.sendMs;
    m_timeouts.receiveMs = receiveMs > 0 ? receiveMs : defaults.receiveMs;
}

int32_t __stdcall CHttpTask::AddFieldA(const char* name, const char* value) {
    // A null value is sent as empty; the narrow name and value are escaped as bytes, with no
    // conversion.
    if (!name || !*name) return 0;
    try {
        return AddField(name, value ? value : "");
    } catch (...) {
        return 0;
    }
}

int32_t __stdcall CHttpTask::AddFieldW(const wchar_t* name, const wchar_t* value) {
    if (!name || !*name) return 0;
    try {
        return AddField(Utf8FromWide(name), Utf8FromWide(value));
    } catch (...) {
        return 0;
    }
}

int32_t CHttpTask::AddField(const std::string& name, const std::string& value) {
    // The field is escaped outside the lock, so only the appends run while it is held.
    std::string field;
    AppendFormField(&field, name, value);
    CSectionLock lock(m_lock);
    m_form.reserve(m_form.size() + 1 + field.size());  // the appends below cannot fail
    if (!m_form.empty()) m_form += '&';
    m_form += field;
    return 1;
}

int32_t __stdcall CHttpTask::GetStatusCode() {
    // 0 until the current run receives its answer; Start resets it.
    CSectionLock lock(m_lock);
    return m_statusCode;
}

int32_t __stdcall CHttpTask::GetBodySize() {
    CSectionLock lock(m_lock);
    return m_bodySize;
}

void __stdcall CHttpTask::SetUserData(void* data) {
    CSectionLock lock(m_lock);
    m_userData = data;
}

void* __stdcall CHttpTask::GetUserData() {
    CSectionLock lock(m_lock);
    return m_userData;
}

int32_t __stdcall CHttpTask::SetOption(const char* name, int32_t value) {
    if (!name) return 0;
    CSectionLock lock(m_lock);
    if (std::strcmp(name, "ungzip") == 0) {
        m_ungzip = value;  // non-zero: WinHTTP decodes gzip and deflate answers where it can
        return 1;
    }
    if (std::strcmp(name, "gzip") == 0) {
        m_gzip = value;  // kept only: the library has no compressor, bodies go as they are
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------- both sides

void CHttpTask::Mute() {
    // Deliver holds m_callbackLock through each callback, so taking it here waits for one in
    // progress.
    CSectionLock lock(m_callbackLock);
    m_muted = true;
    m_callback = nullptr;
}

void CHttpTask::Abort() {
    CSectionLock lock(m_lock);
    // Only a running task is stopped, and Start clears m_stopped, so an Abort before Start does
    // not stop the next run.
    if (m_running) m_stopped = true;
}

bool CHttpTask::Stopped() {
    CSectionLock lock(m_lock);
    return m_stopped;
}

// ------------------------------------------------------------ the worker's

DWORD WINAPI CHttpTask::WorkerMain(void* parameter) {
    // The module handle is taken out of the run before the run is deleted, and the run is deleted
    // before FreeLibraryAndExitThread, after which no code of the thread runs.
    HMODULE module = nullptr;
    {
        std::unique_ptr<WorkerRun> run(static_cast<WorkerRun*>(parameter));
        module = run->module.Detach();
        run->task->Work(run.get());
    }  // the run's reference on the task goes here; the module stays until the thread ends
    ::FreeLibraryAndExitThread(module, 0);
    return 0;
}

void CHttpTask::Work(WorkerRun* run) {
    // Attend comes before the first callback, so a Close made from a callback on this thread does
    // not wait for its own worker.
    m_factory->Attend(run);
    Deliver(HttpTaskStarted, nullptr);

    Outcome outcome;
    try {
        outcome = Perform(run->plan);
    } catch (...) {
        // An exception from Perform becomes a default Outcome, the same one Perform's early exits
        // return.
        outcome = Outcome();
    }
    {
        CSectionLock lock(m_lock);
        if (m_stopped) outcome.completed = false;  // a stopped request never completes
        m_running = false;  // the task may start again, from the final callback too
    }
    // A failure before any answer delivers a null body; a non-2xx answer is delivered as
    // HttpTaskFailed with its body.
    const char* body = outcome.answered ? outcome.body.c_str() : nullptr;
    Deliver(outcome.completed ? HttpTaskCompleted : HttpTaskFailed, body);
    // Delisting comes after the last callback, so a Close that sees the run gone knows its final
    // callback has been made.
    m_factory->Delist(run);
}

// Each request gets its own session and connection. Stopped is checked between the steps, so a
// step already blocking runs until its own time-out.
CHttpTask::Outcome CHttpTask::Perform(const RequestPlan& plan) {
    Outcome outcome;
    CInternetHandle session(::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                          WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return outcome;
    const Timeouts& t = plan.timeouts;
    // The connect time-out also bounds name resolution.
    if (!::WinHttpSetTimeouts(session.Get(), t.connectMs, t.connectMs, t.sendMs, t.receiveMs)) return outcome;
    CInternetHandle connection(::WinHttpConnect(session.Get(), plan.host.c_str(), plan.port, 0));
    if (!connection) return outcome;
    // Closed here, on the worker, like the session and the connection.
    CInternetHandle requestHandle(::WinHttpOpenRequest(connection.Get(), plan.verb, plan.object.c_str(), nullptr,
                                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                       plan.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!requestHandle || Stopped()) return outcome;
    HINTERNET request = requestHandle.Get();

    // The session serves this one request: a kept-alive connection would
    // never be used again.
    SetDwordOption(request, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_KEEP_ALIVE);
    SetDwordOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(t.receiveMs));
    if (plan.decompress) SetDwordOption(request, WINHTTP_OPTION_DECOMPRESSION, WINHTTP_DECOMPRESSION_FLAG_ALL);
    const DWORD replace = WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE;
    if (plan.sendsForm) ::WinHttpAddRequestHeaders(request, kFormContentType, static_cast<DWORD>(-1L), replace);
    for (const std::wstring& line : plan.headers)
        ::WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(-1L), replace);

    // WinHttpSendRequest takes a non-const pointer; the form is sent whole as the request's total
    // length.
    void* data = plan.sendsForm ? const_cast<char*>(plan.form.data()) : WINHTTP_NO_REQUEST_DATA;
    const DWORD size = plan.sendsForm ? static_cast<DWORD>(plan.form.size()) : 0;
    if (Stopped() || !::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, size, size, 0))
        return outcome;
    if (Stopped() || !::WinHttpReceiveResponse(request, nullptr)) return outcome;

    const DWORD status = QueryStatusCode(request);
    {
        CSectionLock lock(m_lock);
        m_statusCode = static_cast<int32_t>(status);
    }
    // Delivered after m_statusCode is stored, so the callback can read it through GetStatusCode.
    Deliver(HttpTaskReceiving, nullptr);
    if (Stopped()) return outcome;  // stopped during the callback, or from inside it

    std::string body;
    if (plan.readsBody) {
        ULONGLONG length = 0;
        // An announced length over the cap fails before reading; without one the cap is enforced
        // in ReadBody.
        if (QueryContentLength(request, &length) && length > kMaxBodySize) return outcome;
        if (!ReadBody(request, &body)) return outcome;
    }
    {
        CSectionLock lock(m_lock);
        m_bodySize = static_cast<int32_t>(body.size());
    }
    outcome.completed = status >= 200 && status <= 299;
    outcome.answered = true;
    outcome.body = std::move(body);
    return outcome;
}

bool CHttpTask::ReadBody(HINTERNET request, std::string* body) {
    // With cap minus 3 bytes held, room is 4 and 4 bytes are asked for; reading all 4 passes the
    // cap and the read fails. Stopped is checked before every chunk.
    std::unique_ptr<char[]> buffer(new char[kReadChunk]);
    for (;;) {
        if (Stopped()) return false;
        // At most one byte past the cap is ever read, to see that it is passed.
        const size_t room = kMaxBodySize + 1 - body->size();
        const DWORD wanted = room < kReadChunk ? static_cast<DWORD>(room) : kReadChunk;
        DWORD read = 0;
        if (!::WinHttpReadData(request, buffer.get(), wanted, &read)) return false;
        if (read == 0) return true;
        if (body->size() + read > kMaxBodySize) return false;
        body->append(buffer.get(), read);
    }
}

void CHttpTask::Deliver(HttpTaskState state, const char* body) {
    // The callback runs under m_callbackLock; a muted task or one without a callback drops the
    // event.
    CSectionLock lock(m_callbackLock);
    if (m_muted || !m_callback) return;
    HttpTaskEvent event = {};
    event.state = state;
    event.body = body;
    m_callback->OnHttpTaskEvent(this, &event);
}

}  // namespace transport
