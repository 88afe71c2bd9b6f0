/*
 * Runs CXThread against a callback that records each run's parameter, thread and COM apartment,
 * and that can be held mid-run. Start returns 1 when it arranges a run and 0 while one is in
 * progress. The tests check that every run uses one worker thread in a single-threaded apartment,
 * and that only one of several racing starts is accepted. They also check that destroying the
 * worker waits for a run in progress but not for an idle thread.
 */
#include "base/xthread.h"

#include <objbase.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

using testing_support::WaitUntil;

namespace {

// A callback that records each run and, when asked, holds the run until it
// is released.
class RecordingCallback : public IThreadCallback {
public:
    RecordingCallback() {
        // The release event is manual-reset and starts signalled, so runs pass straight through
        // unless Hold has reset it.
        m_release = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
        // The entered event is auto-reset: each WaitEntered consumes exactly one entry into a run.
        m_entered = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    ~RecordingCallback() {
        ::CloseHandle(m_release);
        ::CloseHandle(m_entered);
    }

    void Hold() { ::ResetEvent(m_release); }
    void Release() { ::SetEvent(m_release); }
    bool WaitEntered(DWORD ms) { return ::WaitForSingleObject(m_entered, ms) == WAIT_OBJECT_0; }

    void OnThreadRun(int parameter) override {
        APTTYPE type = APTTYPE_CURRENT;
        APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
        // A failed query leaves the type at APTTYPE_CURRENT, which counts as not single-threaded.
        bool sta = SUCCEEDED(::CoGetApartmentType(&type, &qualifier)) && type == APTTYPE_MAINSTA;
        // Both the main STA and an ordinary STA count as single-threaded.
        if (!sta) sta = type == APTTYPE_STA;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_parameters.push_back(parameter);
            m_threads.push_back(::GetCurrentThreadId());
            m_sta.push_back(sta);
        }
        ::SetEvent(m_entered);
        ::WaitForSingleObject(m_release, 10000);
        // A run counts as finished only after it has been released.
        ++m_finished;
    }

    // The recorded values are returned as copies taken under the lock, since runs append to them
    // from the worker thread.
    std::vector<int> Parameters() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_parameters;
    }
    std::vector<DWORD> Threads() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_threads;
    }
    std::vector<bool> Sta() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_sta;
    }
    int Finished() const { return m_finished.load(); }

private:
    HANDLE m_release;
    HANDLE m_entered;
    std::mutex m_mutex;
    std::vector<int> m_parameters;
    std::vector<DWORD> m_threads;
    std::vector<bool> m_sta;
    std::atomic<int> m_finished{0};
};

TEST(XThreadTest, StartDuringARunIsRefusedAndALaterStartRunsAgainWithItsParameter) {
    RecordingCallback callback;
    CXThread thread;

    callback.Hold();
    EXPECT_EQ(1, thread.Start(11, &callback));
    ASSERT_TRUE(callback.WaitEntered(5000));
    EXPECT_TRUE(thread.IsRunning());
    // The refusal is checked while the first run is still held, so a run is in progress for
    // certain.
    EXPECT_EQ(0, thread.Start(22, &callback)) << "a run is in progress";

    callback.Release();
    ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }, 5000));
    EXPECT_EQ(std::vector<int>{11}, callback.Parameters()) << "the refused start must not run";

    EXPECT_EQ(1, thread.Start(33, &callback));
    ASSERT_TRUE(callback.WaitEntered(5000));
    // Waiting for two finished runs as well as for IsRunning to turn false makes sure the second
    // run has fully ended before its records are read.
    ASSERT_TRUE(WaitUntil([&] { return callback.Finished() == 2 && !thread.IsRunning(); }, 5000));

    EXPECT_EQ((std::vector<int>{11, 33}), callback.Parameters());
    std::vector<DWORD> threads = callback.Threads();
    ASSERT_EQ(2u, threads.size());
    EXPECT_EQ(threads[0], threads[1]) << "every run uses the same worker";
    EXPECT_NE(::GetCurrentThreadId(), threads[0]);
}

TEST(XThreadTest, EachRunHasCOMInitialisedAsASingleThreadedApartment) {
    RecordingCallback callback;
    CXThread thread;
    EXPECT_EQ(1, thread.Start(0, &callback));
    ASSERT_TRUE(callback.WaitEntered(5000));
    ASSERT_TRUE(WaitUntil([&] { return callback.Finished() == 1; }, 5000));
    EXPECT_EQ(std::vector<bool>{true}, callback.Sta());
}

// Every thread tests and sets the running state in one step: however the
// calls interleave, one of them arranges the run and the others are refused.
TEST(XThreadTest, StartsRacingFromSeveralThreadsGiveExactlyOneRun) {
    const int kThreads = 8;
    for (int round = 0; round < 10; ++round) {
        RecordingCallback callback;
        callback.Hold();
        CXThread thread;
        HANDLE go = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<int> accepted{0};
        std::vector<std::thread> starters;
        for (int i = 0; i < kThreads; ++i)
            starters.emplace_back([&, i] {
                ::WaitForSingleObject(go, INFINITE);
                // Each start passes a distinct parameter; the return values are summed, so more
                // than one accepted start shows up as a total above 1.
                accepted += thread.Start(100 * round + i, &callback);
            });
        ::SetEvent(go);
        for (std::thread& starter : starters) starter.join();
        ::CloseHandle(go);

        // Exactly one start may be accepted, however the eight threads interleave.
        EXPECT_EQ(1, accepted.load()) << "round " << round;
        callback.Release();
        ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }, 10000));
        EXPECT_EQ(1u, callback.Parameters().size()) << "round " << round;
    }
}

// The run reads the worker object and its callback to its end: destroying
// the worker during a run waits for it, however long it takes.
TEST(XThreadTest, DestroyingTheWorkerDuringARunWaitsForTheRunToEnd) {
    RecordingCallback callback;
    callback.Hold();
    std::thread releaser;
    {
        CXThread thread;
        EXPECT_EQ(1, thread.Start(7, &callback));
        ASSERT_TRUE(callback.WaitEntered(5000));
        releaser = std::thread([&] {
            ::Sleep(2500);
            callback.Release();
        });
    }
    // A count of 0 here means the destructor returned while the run was still held.
    EXPECT_EQ(1, callback.Finished()) << "the worker went before its run was over";
    releaser.join();
}

TEST(XThreadTest, DestroyingAnIdleWorkerEndsItsThread) {
    RecordingCallback callback;
    DWORD start = ::GetTickCount();
    {
        CXThread thread;
        EXPECT_EQ(1, thread.Start(5, &callback));
        ASSERT_TRUE(callback.WaitEntered(5000));
        ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }, 5000));
    }
    // Destroying an idle worker must return within 3 seconds, so its thread has to end promptly
    // rather than on a long timeout.
    EXPECT_LT(::GetTickCount() - start, 3000u);
}

}  // namespace
