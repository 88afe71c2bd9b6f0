// A task's lifetime against its worker thread: after Release, SetCallback
// (nullptr) or HttpUninit returns, the callback is never called again, a
// callback in progress is waited for, calls from inside the callback do not
// deadlock, abandoned requests leave no thread behind once they end, and the
// library may be freed while one is still pending.
//
// A stopped request's worker sees the stop once the WinHTTP call it is in
// returns: an abandoned request to the hanging endpoint stays pending until
// the endpoint lets its connection go (the mode is switched back) or its
// receive time-out passes. The tests switch the mode back and then wait for
// the workers to end.
#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_endpoint.h"
#include "test_support.h"
#include "transport_test_support.h"

using namespace transport_test;

namespace {

const DWORD kWorkersEnd = 60000;

// How the caller lets a task's callback go.
enum class Letting { Release, DetachCallback };

struct LettingCase {
    const char* name;
    Letting letting;
};

void PrintTo(const LettingCase& c, std::ostream* out) { *out << c.name; }

void LetGo(Letting letting, TaskPtr& task) {
    if (letting == Letting::Release)
        task.reset();
    else
        task->SetCallback(nullptr);
}

class LetGoTest : public TransportTest, public ::testing::WithParamInterface<LettingCase> {};

// The request still hangs when the task lets its callback go; it fails
// later, when the endpoint drops the connection, and nobody hears it.
TEST_P(LetGoTest, NothingHeardFromAHangingRequest) {
    endpoint_test::CRequestLog log(endpoint_test::ClientTag());
    ASSERT_TRUE(endpoint_test::SetMode("hang"));
    CEventRecorder& recorder = NewRecorder();
    TaskPtr task = NewTask(&recorder);
    ASSERT_TRUE(task);
    ASSERT_NE(0, task->Start(HttpVerbGet, endpoint_test::Url(L"/dot").c_str()));
    ASSERT_TRUE(log.WaitFor(1, 10000));

    LetGo(GetParam().letting, task);
    recorder.Detached();
    ASSERT_TRUE(endpoint_test::SetMode("normal"));
    EXPECT_TRUE(testing_support::WaitUntil([&] { return ThreadCount() <= m_threads; }, kWorkersEnd))
        << ThreadCount() << " threads, " << m_threads << " before: the worker did not end";
    EXPECT_EQ(0u, recorder.LateEvents());
}

// A callback in progress on the worker when the caller lets go is waited
// for: the caller may destroy its callback object right afterwards.
TEST_P(LetGoTest, WaitsForTheCallbackInProgress) {
    CEventRecorder& recorder = NewRecorder();
    std::atomic<bool> inside{false};
    std::atomic<bool> returned{false};
    recorder.react = [&](IHttpTask*, const HeardEvent& event) {
        if (event.state != HttpTaskStarted) return;
        inside = true;
        ::Sleep(500);
        returned = true;
    };
    TaskPtr task = NewTask(&recorder);
    ASSERT_TRUE(task);
    ASSERT_NE(0, task->Start(HttpVerbGet, endpoint_test::Url(L"/dot").c_str()));
    ASSERT_TRUE(testing_support::WaitUntil([&] { return inside.load(); }, 10000));

    LetGo(GetParam().letting, task);
    EXPECT_TRUE(returned) << "the caller let go while its callback still ran";
    recorder.Detached();
    EXPECT_TRUE(testing_support::WaitUntil([&] { return ThreadCount() <= m_threads; }, kWorkersEnd));
}

INSTANTIATE_TEST_SUITE_P(Lettings, LetGoTest,
                         ::testing::Values(LettingCase{"release", Letting::Release},
                                           LettingCase{"set_callback_null", Letting::DetachCallback}),
                         [](const ::testing::TestParamInfo<LettingCase>& info) {
                             return std::string(info.param.name);
                         });

// Calls the callback makes on its own worker thread.
enum class Reaction { Release, DetachCallback, EndFactory };

struct ReactionCase {
    const char* name;
    int32_t atState;  // the event the callback reacts to
    Reaction reaction;
};

void PrintTo(const ReactionCase& c, std::ostream* out) { *out << c.name; }

class InsideCallbackTest : public TransportTest, public ::testing::WithParamInterface<ReactionCase> {};

TEST_P(InsideCallbackTest, NoDeadlockAndNothingAfter) {
    const ReactionCase& c = GetParam();
    CEventRecorder& recorder = NewRecorder();
    TaskPtr task = NewTask(&recorder);
    ASSERT_TRUE(task);
    IHttpTask* released = nullptr;  // the task the callback released; the test must not again
    IHttpTaskFactory* factory = m_factory;
    std::atomic<bool> reacted{false};
    recorder.react = [&](IHttpTask* heard, const HeardEvent& event) {
        const bool reacts = c.atState == HttpTaskCompleted ? IsFinal(event.state) : event.state == c.atState;
        if (!reacts || reacted) return;
        recorder.Detached();
        switch (c.reaction) {
            case Reaction::Release:
                released = heard;
                heard->Release();
                break;
            case Reaction::DetachCallback:
                heard->SetCallback(nullptr);
                break;
            case Reaction::EndFactory:
                m_library.Uninit(factory);
                break;
        }
        reacted = true;
    };
    if (c.reaction == Reaction::EndFactory) m_factory = nullptr;  // the callback ends it
    ASSERT_NE(0, task->Start(HttpVerbGet, endpoint_test::Url(L"/dot").c_str()));

    ASSERT_TRUE(testing_support::WaitUntil([&] { return reacted.load(); }, 30000)) << "the call did not return";
    EXPECT_TRUE(testing_support::WaitUntil([&] { return ThreadCount() <= m_threads; }, kWorkersEnd));
    EXPECT_EQ(0u, recorder.LateEvents());
    if (released) task.release();
}

INSTANTIATE_TEST_SUITE_P(
    Reactions, InsideCallbackTest,
    ::testing::Values(ReactionCase{"release_at_start", HttpTaskStarted, Reaction::Release},
                      ReactionCase{"release_at_headers", HttpTaskReceiving, Reaction::Release},
                      ReactionCase{"release_at_end", HttpTaskCompleted, Reaction::Release},
                      ReactionCase{"set_callback_null_at_start", HttpTaskStarted, Reaction::DetachCallback},
                      ReactionCase{"uninit_at_start", HttpTaskStarted, Reaction::EndFactory},
                      ReactionCase{"uninit_at_end", HttpTaskCompleted, Reaction::EndFactory}),
    [](const ::testing::TestParamInfo<ReactionCase>& info) { return std::string(info.param.name); });

// HttpUninit ends the factory's running requests: no callback after it
// returns, the tasks may still be released afterwards, and another factory
// of the library goes on as before.
TEST_F(TransportTest, UninitWithRequestsRunning) {
    endpoint_test::CRequestLog log(endpoint_test::ClientTag());
    ASSERT_TRUE(endpoint_test::SetMode("hang"));
    std::vector<CEventRecorder*> recorders;
    std::vector<TaskPtr> tasks;
    for (int i = 0; i < 3; ++i) {
        recorders.push_back(&NewRecorder());
        tasks.push_back(NewTask(recorders.back()));
        ASSERT_TRUE(tasks.back());
        ASSERT_NE(0, tasks.back()->Start(HttpVerbGet, endpoint_test::Url(L"/dot").c_str()));
    }
    IHttpTaskFactory* other = m_library.Init();
    ASSERT_NE(nullptr, other);
    CEventRecorder& otherRecorder = NewRecorder();
    TaskPtr otherTask(other->CreateTask());
    ASSERT_TRUE(otherTask);
    otherTask->SetCallback(&otherRecorder);
    otherTask->AddHeaderW(endpoint_test::ClientHeader().c_str());
    ASSERT_NE(0, otherTask->Start(HttpVerbGet, endpoint_test::Url(L"/dot").c_str()));
    ASSERT_TRUE(log.WaitFor(4, 10000));

    EndFactory();
    for (CEventRecorder* recorder : recorders) recorder->Detached();
    ASSERT_TRUE(endpoint_test::SetMode("normal"));

    ASSERT_TRUE(otherRecorder.WaitForFinal(30000)) << "the other factory's task was ended too";
    EXPECT_EQ(HttpTaskFailed, otherRecorder.Final().state) << "the endpoint dropped it without an answer";
    otherTask.reset();
    m_library.Uninit(other);
    tasks.clear();  // released after their factory ended
    EXPECT_TRUE(testing_support::WaitUntil([&] { return ThreadCount() <= m_threads; }, kWorkersEnd))
        << ThreadCount() << " threads, " << m_threads << " before";
    for (CEventRecorder* recorder : recorders) EXPECT_EQ(0u, recorder->LateEvents());
}

// Tasks started and released at once, over and over, against the hanging
// endpoint: once it lets the connections go, every worker ends.
TEST_F(TransportTest, ManyAbandonedRequestsLeaveNoThreads) {
    ASSERT_TRUE(endpoint_test::SetMode("hang"));
    std::vector<CEventRecorder*> recorders;
    for (int i = 0; i < 200; ++i) {
        CEventRecorder& recorder = NewRecorder();
        recorders.push_back(&recorder);
        TaskPtr task = NewTask(&recorder);
        ASSERT_TRUE(task);
        ASSERT_NE(0, task->Start(HttpVerbGet, endpoint_test::Url(L"/dot").c_str())) << i;
        task.reset();
        recorder.Detached();
    }
    ASSERT_TRUE(endpoint_test::SetMode("normal"));
    EXPECT_TRUE(testing_support::WaitUntil([&] { return ThreadCount() <= m_threads; }, kWorkersEnd))
        << ThreadCount() << " threads, " << m_threads << " before";
    size_t late = 0;
    for (CEventRecorder* recorder : recorders) late += recorder->LateEvents();
    EXPECT_EQ(0u, late);
}

// A released request's worker never reaches a WinHTTP handle that a newer
// request was given. WinHTTP under Wine hands out the lowest free handle
// number at once. Each round holds two handles of the test's own and starts
// a request whose worker adds its many "X-Echo" lines one by one once its
// request handle is open, and a new request whose worker waits in its
// "started" event. While the first worker adds its lines, the test frees its
// two handles, releases the first request and lets the new one go on: the
// new one's session and connection take the test's two numbers and its
// request handle the number the released request had. A worker that went on
// with its old number would put its "X-Echo" line into the new request,
// whose answer (the trickling endpoint echoes that line) would then not be
// the one it asked for.
TEST_F(TransportTest, AReleasedRequestNeverReachesTheHandleOfANewerOne) {
    const int kRounds = 8;
    const int kEchoLines = 100000;
    const DWORD kIntoTheLinesMs = 2;
    ASSERT_TRUE(endpoint_test::SetMode("trickle"));
    for (int round = 0; round < kRounds; ++round) {
        HINTERNET held[2] = {};
        for (HINTERNET& handle : held) {
            handle = ::WinHttpOpen(L"held", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0);
            ASSERT_NE(nullptr, handle);
        }
        // Signalled by a worker's "started" event; the new request's worker
        // then waits for go.
        CHandle releasedStarted(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        CHandle newStarted(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        CHandle go(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        auto onStart = [](HANDLE started, HANDLE wait) {
            return [started, wait](IHttpTask*, const HeardEvent& event) {
                if (event.state != HttpTaskStarted) return;
                ::SetEvent(started);
                if (wait) ::WaitForSingleObject(wait, 10000);
            };
        };

        CEventRecorder& released = NewRecorder();
        released.react = onStart(releasedStarted.Get(), nullptr);
        TaskPtr old = NewTask(&released);
        ASSERT_TRUE(old);
        for (int line = 0; line < kEchoLines; ++line) old->AddHeaderW(L"X-Echo: released");

        CEventRecorder& recorder = NewRecorder();
        recorder.react = onStart(newStarted.Get(), go.Get());
        TaskPtr task = NewTask(&recorder);
        ASSERT_TRUE(task);
        const std::wstring asked = L"r" + std::to_wstring(round);
        task->AddHeaderW((L"X-Echo: " + asked).c_str());

        ASSERT_NE(0, task->Start(HttpVerbGet, endpoint_test::Url(L"/echo?" + asked).c_str()));
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(newStarted.Get(), 10000));
        ASSERT_NE(0, old->Start(HttpVerbGet, endpoint_test::Url(L"/echo?released").c_str()));
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(releasedStarted.Get(), 10000));
        ::Sleep(kIntoTheLinesMs);
        for (HINTERNET handle : held) ::WinHttpCloseHandle(handle);
        old.reset();
        released.Detached();
        ::SetEvent(go.Get());

        ASSERT_TRUE(recorder.WaitForFinal(30000)) << round;
        EXPECT_EQ(HttpTaskCompleted, recorder.Final().state) << "round " << round;
        EXPECT_EQ(testing_support::Narrow(asked), recorder.Final().body) << "round " << round;
        task.reset();
        const std::vector<HeardEvent> heard = released.Events();
        ASSERT_FALSE(heard.empty());
        EXPECT_TRUE(WaitForThreadEnd(heard[0].threadId, kWorkersEnd)) << "the released request's worker";
    }
}

// The program frees the library after HttpUninit; a request abandoned
// before still runs on its worker, which keeps the library loaded until it
// has left it.
TEST_F(TransportTest, FreeLibraryWithARequestPending) {
    endpoint_test::CRequestLog log(endpoint_test::ClientTag());
    ASSERT_TRUE(endpoint_test::SetMode("hang"));
    CEventRecorder& recorder = NewRecorder();
    TaskPtr task = NewTask(&recorder);
    ASSERT_TRUE(task);
    ASSERT_NE(0, task->Start(HttpVerbGet, endpoint_test::Url(L"/dot").c_str()));
    ASSERT_TRUE(log.WaitFor(1, 10000));
    task.reset();
    recorder.Detached();

    FreeLibrary();
    if (RunningUnderWine()) {
        EXPECT_TRUE(ModuleLoaded(L"ZadEREd.dll")) << "the pending request's worker holds the library";
    }
    ASSERT_TRUE(endpoint_test::SetMode("normal"));
    EXPECT_TRUE(testing_support::WaitUntil([] { return !ModuleLoaded(L"ZadEREd.dll"); }, kWorkersEnd))
        << "the worker gives its reference back as it ends";
    EXPECT_TRUE(testing_support::WaitUntil([&] { return ThreadCount() <= m_threads; }, kWorkersEnd));
}

}  // namespace
