// The transport library under test, loaded as the program loads it
// (LoadLibrary from the test program's folder, entries by name), a callback
// that records what it hears, the process's thread count, and the fixture
// the transport tests share.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/handle.h"
#include "report/http_task.h"

namespace transport_test {

// The library's module and entries.
class CTransportLibrary {
public:
    ~CTransportLibrary() { Free(); }

    bool Load();  // ZadEREd.dll next to the test program
    void Free();
    HMODULE Module() const { return m_module; }
    IHttpTaskFactory* Init() const { return m_init ? m_init() : nullptr; }
    void Uninit(IHttpTaskFactory* factory) const {
        if (m_uninit) m_uninit(factory);
    }

private:
    HMODULE m_module = nullptr;
    HttpInitFunction m_init = nullptr;
    HttpUninitFunction m_uninit = nullptr;
};

// Whether a module of that file name is loaded in the process.
bool ModuleLoaded(const wchar_t* name);

// Whether the program runs under Wine (ntdll has wine_get_version).
bool RunningUnderWine();

// Threads of this process, by a Toolhelp snapshot.
size_t ThreadCount();

// Waits until the thread has ended (true at once when there is no such
// thread).
bool WaitForThreadEnd(DWORD threadId, DWORD timeoutMs);

// One event as the callback heard it.
struct HeardEvent {
    int32_t state = -1;
    bool hasBody = false;
    std::string body;  // GetBodySize() bytes of it
    bool terminated = false;  // a NUL after those bytes
    int32_t statusCode = 0;
    DWORD threadId = 0;
    IHttpTask* task = nullptr;
};

bool IsFinal(int32_t state);

// Records every event of the tasks it is the callback of. Once told that it
// was let go (Detached), any event it hears is late; a second final event,
// or any event after a final one, is out of order.
class CEventRecorder : public IHttpTaskCallback {
public:
    CEventRecorder();

    void __stdcall OnHttpTaskEvent(IHttpTask* task, HttpTaskEvent* event) override;

    // Runs on the worker after the event is recorded: the tests' way to act
    // from inside the callback.
    std::function<void(IHttpTask*, const HeardEvent&)> react;

    std::vector<HeardEvent> Events() const;
    // Waits until a final event came.
    bool WaitForFinal(DWORD timeoutMs) const;
    // The final event, or one with state -1.
    HeardEvent Final() const;

    void Detached();
    size_t LateEvents() const;
    size_t OutOfOrder() const;

    CEventRecorder(const CEventRecorder&) = delete;
    CEventRecorder& operator=(const CEventRecorder&) = delete;

private:
    mutable std::mutex m_lock;
    std::vector<HeardEvent> m_events;
    bool m_detached = false;
    size_t m_late = 0;
    size_t m_outOfOrder = 0;
    CHandle m_final;  // set at the first final event
};

// A task handle that is released when it goes, unless released already.
struct TaskReleaser {
    void operator()(IHttpTask* task) const {
        if (task) task->Release();
    }
};
typedef std::unique_ptr<IHttpTask, TaskReleaser> TaskPtr;

// Loads the library and makes a factory; at the end puts the endpoint back
// to normal, ends the factory, frees the library and checks every recorder
// it made for late or out-of-order events.
class TransportTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A recorder that lives until the end of the test.
    CEventRecorder& NewRecorder();
    // A task of the factory with both switches off, as the program makes
    // them, the endpoint_test::ClientHeader() line, and the recorder as its
    // callback (when given).
    TaskPtr NewTask(CEventRecorder* recorder);

    // Ends the factory (HttpUninit) now.
    void EndFactory();
    // Frees the library now, the factory ended first.
    void FreeLibrary();

    CTransportLibrary m_library;
    IHttpTaskFactory* m_factory = nullptr;
    // Threads of the process before the test starts a request, after one
    // warm-up request whose worker has ended: WinHTTP under Wine starts
    // threads of its own on first use, and keeps a pool thread for a few
    // seconds after each name resolution.
    size_t m_threads = 0;

private:
    std::deque<CEventRecorder> m_recorders;
};

}  // namespace transport_test
