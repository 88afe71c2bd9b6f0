#include "base/ui_thread_window.h"

#include <atomic>
#include <cwchar>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.h"

using testing_support::WaitUntil;

namespace {

class Recorder {
public:
    void Record() {
        thread = ::GetCurrentThreadId();
        ++calls;
    }
    void RecordValue(int v) {
        value = v;
        thread = ::GetCurrentThreadId();
        ++calls;
    }
    std::atomic<DWORD> thread{0};
    std::atomic<int> calls{0};
    std::atomic<int> value{0};
};

struct ClassSearch {
    wchar_t className[256];
    int count;
};

BOOL CALLBACK CountIfClassMatches(HWND hwnd, LPARAM param) {
    ClassSearch* s = reinterpret_cast<ClassSearch*>(param);
    wchar_t name[256] = {};
    ::GetClassNameW(hwnd, name, 256);
    if (wcscmp(name, s->className) == 0) ++s->count;
    return TRUE;
}

// Windows of this thread whose class is that of the given window.
int CountThreadWindowsLike(HWND window) {
    ClassSearch search = {{}, 0};
    ::GetClassNameW(window, search.className, 256);
    ::EnumThreadWindows(::GetCurrentThreadId(), CountIfClassMatches, reinterpret_cast<LPARAM>(&search));
    return search.count;
}

// Runs CallOnUIThread on a worker while this (the UI) thread pumps messages;
// returns the calls the recorder had seen when CallOnUIThread returned.
int CallFromWorker(ISimpleBind* bind, Recorder& recorder) {
    std::atomic<bool> done{false};
    std::atomic<int> seenOnReturn{-1};
    std::thread worker([&] {
        CallOnUIThread(bind);
        seenOnReturn = recorder.calls.load();
        done = true;
    });
    bool finished = WaitUntil([&] { return done.load(); }, 5000);
    worker.join();
    EXPECT_TRUE(finished);
    return seenOnReturn.load();
}

// The window exists once per process, so its whole life is one test.
TEST(UIThreadWindowTest, CallsRunOnTheUIThreadOnlyOnceTheWindowExists) {
    Recorder recorder;
    mf_bind_t<Recorder, Recorder*, void> bind(&Recorder::Record, &recorder);

    // Before the window: nothing happens, the call returns.
    ASSERT_EQ(nullptr, GetUIThreadWindow());
    EXPECT_EQ(0, CallFromWorker(&bind, recorder));
    EXPECT_EQ(0, recorder.calls.load());

    ASSERT_TRUE(CreateUIThreadWindow());
    HWND window = GetUIThreadWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_FALSE(::IsWindowVisible(window));
    EXPECT_EQ(static_cast<LONG_PTR>(WS_POPUP), ::GetWindowLongPtrW(window, GWL_STYLE) & (WS_POPUP | WS_CHILD));

    // A second creation makes no second window.
    ASSERT_TRUE(CreateUIThreadWindow());
    EXPECT_EQ(window, GetUIThreadWindow());
    EXPECT_EQ(1, CountThreadWindowsLike(window));

    // From a worker: the bind runs on this thread, and the caller waits for it.
    EXPECT_EQ(1, CallFromWorker(&bind, recorder));
    EXPECT_EQ(::GetCurrentThreadId(), recorder.thread.load());

    mf_bind_t_1<Recorder, Recorder*, void, int> bindValue(&Recorder::RecordValue, &recorder, 57);
    EXPECT_EQ(2, CallFromWorker(&bindValue, recorder));
    EXPECT_EQ(57, recorder.value.load());
    EXPECT_EQ(::GetCurrentThreadId(), recorder.thread.load());

    // A null bind is ignored by the window.
    CallOnUIThread(nullptr);
    EXPECT_EQ(0, ::SendMessageW(window, WM_UITHREAD_INVOKE, 0, 0));
    EXPECT_EQ(2, recorder.calls.load());
}

// Reports as the uninstall worker makes them: each call returns only after
// its bind has run, and they run in the order made, whether the UI thread
// takes them at once or only after a while (its caller then sleeps).
TEST(UIThreadWindowTest, EveryCallFromAWorkerHasRunWhenItReturnsInOrder) {
    ASSERT_TRUE(CreateUIThreadWindow());
    struct Slow {
        int busyEveryNth;  // the UI thread sleeps this often before it pumps
    } cases[] = {{0}, {7}};
    for (const Slow& c : cases) {
        Recorder recorder;
        std::atomic<bool> done{false}, inOrder{true}, ranBeforeReturn{true};
        std::thread worker([&] {
            for (int i = 1; i <= 300; ++i) {
                mf_bind_t_1<Recorder, Recorder*, void, int> bind(&Recorder::RecordValue, &recorder, i);
                CallOnUIThread(&bind);
                if (recorder.calls.load() != i) ranBeforeReturn = false;
                if (recorder.value.load() != i) inOrder = false;
            }
            done = true;
        });
        int rounds = 0;
        while (!done && rounds < 100000) {
            if (c.busyEveryNth && ++rounds % c.busyEveryNth == 0) ::Sleep(3);
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
        }
        worker.join();
        EXPECT_TRUE(ranBeforeReturn.load()) << c.busyEveryNth;
        EXPECT_TRUE(inOrder.load()) << c.busyEveryNth;
        EXPECT_EQ(300, recorder.calls.load()) << c.busyEveryNth;
        EXPECT_EQ(::GetCurrentThreadId(), recorder.thread.load());
    }
}

TEST(UIThreadWindowTest, ACallOnTheUIThreadItselfRunsAtOnce) {
    ASSERT_TRUE(CreateUIThreadWindow());
    Recorder recorder;
    mf_bind_t<Recorder, Recorder*, void> bind(&Recorder::Record, &recorder);
    CallOnUIThread(&bind);
    EXPECT_EQ(1, recorder.calls.load());
}

// A UI thread that ends without taking a waiting call releases its caller
// (the call is lost with the thread, as a sent message would be).
VORUD_TEST_CHILD(ui_thread_ends_under_a_caller) {
    HANDLE created = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE end = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread ui([&] {
        if (!CreateUIThreadWindow()) return;
        ::SetEvent(created);
        ::WaitForSingleObject(end, INFINITE);  // never pumps again
    });
    if (::WaitForSingleObject(created, 5000) != WAIT_OBJECT_0) return 10;
    Recorder recorder;
    mf_bind_t<Recorder, Recorder*, void> bind(&Recorder::Record, &recorder);
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        CallOnUIThread(&bind);
        returned = true;
    });
    ::Sleep(100);
    if (returned) return 11;  // returned before the UI thread took it
    ::SetEvent(end);
    ui.join();
    const bool released = WaitUntil([&] { return returned.load(); }, 5000);
    if (!released) {
        caller.detach();
        return 12;
    }
    caller.join();
    // Later calls return at once.
    CallOnUIThread(&bind);
    return recorder.calls.load() == 0 ? 0 : 13;
}

TEST(UIThreadWindowTest, AUIThreadThatEndsReleasesItsWaitingCaller) {
    EXPECT_EQ(0, testing_support::RunChild(L"ui_thread_ends_under_a_caller", L"", 20000));
}

}  // namespace
