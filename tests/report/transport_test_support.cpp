#include "transport_test_support.h"

#include <tlhelp32.h>

#include "test_endpoint.h"
#include "test_support.h"

namespace transport_test {

bool CTransportLibrary::Load() {
    Free();
    const std::wstring path = testing_support::ExeDir() + L"\\ZadEREd.dll";
    m_module = ::LoadLibraryW(path.c_str());
    if (!m_module) return false;
    m_init = reinterpret_cast<HttpInitFunction>(::GetProcAddress(m_module, "HttpInit"));
    m_uninit = reinterpret_cast<HttpUninitFunction>(::GetProcAddress(m_module, "HttpUninit"));
    return m_init && m_uninit;
}

void CTransportLibrary::Free() {
    m_init = nullptr;
    m_uninit = nullptr;
    if (m_module) ::FreeLibrary(m_module);
    m_module = nullptr;
}

bool ModuleLoaded(const wchar_t* name) {
    HMODULE module = nullptr;
    return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, name, &module) && module;
}

bool RunningUnderWine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

size_t ThreadCount() {
    CHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) return 0;
    const DWORD process = ::GetCurrentProcessId();
    size_t count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Thread32First(snapshot.Get(), &entry); more; more = ::Thread32Next(snapshot.Get(), &entry)) {
        if (entry.th32OwnerProcessID == process) ++count;
        entry.dwSize = sizeof(entry);
    }
    return count;
}

bool WaitForThreadEnd(DWORD threadId, DWORD timeoutMs) {
    CHandle thread(::OpenThread(SYNCHRONIZE, FALSE, threadId));
    if (!thread) return true;  // gone already
    return ::WaitForSingleObject(thread.Get(), timeoutMs) == WAIT_OBJECT_0;
}

bool IsFinal(int32_t state) { return state == HttpTaskCompleted || state == HttpTaskFailed; }

CEventRecorder::CEventRecorder() : m_final(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

void __stdcall CEventRecorder::OnHttpTaskEvent(IHttpTask* task, HttpTaskEvent* event) {
    HeardEvent heard;
    heard.task = task;
    heard.threadId = ::GetCurrentThreadId();
    if (event) {
        heard.state = event->state;
        heard.hasBody = event->body != nullptr;
        if (task) heard.statusCode = task->GetStatusCode();
        if (event->body && task) {
            const int32_t size = task->GetBodySize();
            heard.body.assign(event->body, static_cast<size_t>(size > 0 ? size : 0));
            heard.terminated = event->body[heard.body.size()] == '\0';
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_detached) ++m_late;
        for (const HeardEvent& before : m_events) {
            if (IsFinal(before.state)) ++m_outOfOrder;
        }
        m_events.push_back(heard);
    }
    if (IsFinal(heard.state)) ::SetEvent(m_final.Get());
    if (react) react(task, heard);
}

std::vector<HeardEvent> CEventRecorder::Events() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
}

bool CEventRecorder::WaitForFinal(DWORD timeoutMs) const {
    return ::WaitForSingleObject(m_final.Get(), timeoutMs) == WAIT_OBJECT_0;
}

HeardEvent CEventRecorder::Final() const {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const HeardEvent& event : m_events) {
        if (IsFinal(event.state)) return event;
    }
    return HeardEvent();
}

void CEventRecorder::Detached() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_detached = true;
}

size_t CEventRecorder::LateEvents() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_late;
}

size_t CEventRecorder::OutOfOrder() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_outOfOrder;
}

void TransportTest::SetUp() {
    ASSERT_NE(0, endpoint_test::Port()) << "no endpoint: the harness runs it with the session";
    ASSERT_TRUE(endpoint_test::SetMode("normal"));
    ASSERT_TRUE(m_library.Load()) << "ZadEREd.dll with HttpInit and HttpUninit next to the test program";
    m_factory = m_library.Init();
    ASSERT_NE(nullptr, m_factory);

    CEventRecorder& warmUp = NewRecorder();
    TaskPtr task = NewTask(&warmUp);
    ASSERT_NE(0, task->Start(HttpVerbGet, endpoint_test::Url(L"/dot").c_str()));
    ASSERT_TRUE(warmUp.WaitForFinal(30000));
    task.reset();
    ASSERT_TRUE(WaitForThreadEnd(warmUp.Final().threadId, 10000)) << "the warm-up request's worker did not end";
    m_threads = ThreadCount();
}

void TransportTest::TearDown() {
    EXPECT_TRUE(endpoint_test::SetMode("normal"));
    FreeLibrary();
    size_t late = 0, outOfOrder = 0;
    for (const CEventRecorder& recorder : m_recorders) {
        late += recorder.LateEvents();
        outOfOrder += recorder.OutOfOrder();
    }
    EXPECT_EQ(0u, late) << "events after the task let its callback go";
    EXPECT_EQ(0u, outOfOrder) << "events after a final event";
}

CEventRecorder& TransportTest::NewRecorder() {
    m_recorders.emplace_back();
    return m_recorders.back();
}

TaskPtr TransportTest::NewTask(CEventRecorder* recorder) {
    TaskPtr task(m_factory ? m_factory->CreateTask() : nullptr);
    if (!task) {
        ADD_FAILURE() << "the factory made no task";
        return task;
    }
    task->SetOption("ungzip", 0);
    task->SetOption("gzip", 0);
    task->AddHeaderW(endpoint_test::ClientHeader().c_str());
    if (recorder) task->SetCallback(recorder);
    return task;
}

void TransportTest::EndFactory() {
    if (m_factory) m_library.Uninit(m_factory);
    m_factory = nullptr;
}

void TransportTest::FreeLibrary() {
    EndFactory();
    m_library.Free();
}

}  // namespace transport_test
