#include "base/ui_thread_window.h"

#include <atomic>
#include <new>

#include "base/handle.h"
#include "base/precise_clock.h"

namespace {

// Lives until the process ends.
std::atomic<CUIThreadWindow*> g_uiThreadWindow{nullptr};
// The UI thread, to wait on alongside a posted call.
DWORD g_uiThreadId = 0;
HANDLE g_uiThread = nullptr;

// A posted call's completion, on its caller's stack.
struct PostedCall {
    enum State { kPending = 0, kDone = 1, kCallerAsleep = 2 };
    std::atomic<int> state{kPending};
    HANDLE wake;  // the caller's event, set when it sleeps
};

// How long a caller spins before it sleeps: a little more than the UI
// thread needs to wake up and take the message when it is idle.
const double kSpinMs = 1.0;

// One auto-reset event per calling thread, closed when the thread ends.
HANDLE CallerWakeEvent() {
    thread_local CHandle event(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    return event.Get();
}

// Waits until the UI thread has run the call, or has ended.
void WaitForPostedCall(PostedCall& call) {
    const double start = PreciseNowMs();
    for (unsigned spins = 1;; ++spins) {
        if (call.state.load(std::memory_order_acquire) == PostedCall::kDone) return;
        if (spins % 64 == 0) {
            if (PreciseNowMs() - start > kSpinMs) break;
            ::SwitchToThread();  // lets the UI thread run on a single processor
        } else {
            YieldProcessor();
        }
    }
    int expected = PostedCall::kPending;
    if (!call.state.compare_exchange_strong(expected, PostedCall::kCallerAsleep, std::memory_order_acq_rel))
        return;  // done meanwhile
    HANDLE waits[2] = {call.wake, g_uiThread};
    ::WaitForMultipleObjects(g_uiThread ? 2 : 1, waits, FALSE, INFINITE);
}

}  // namespace

LRESULT CUIThreadWindow::OnInvoke(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    if (!wParam) {
        handled = FALSE;
        return 0;
    }
    reinterpret_cast<ISimpleBind*>(wParam)->Invoke();
    if (lParam) {
        PostedCall* call = reinterpret_cast<PostedCall*>(lParam);
        // The caller may return and its record go the moment it sees kDone.
        HANDLE wake = call->wake;
        if (call->state.exchange(PostedCall::kDone, std::memory_order_acq_rel) == PostedCall::kCallerAsleep)
            ::SetEvent(wake);
    }
    return 1;
}

bool CreateUIThreadWindow() {
    CUIThreadWindow* window = g_uiThreadWindow.load(std::memory_order_acquire);
    if (window) return window->IsWindow() != FALSE;
    window = new (std::nothrow) CUIThreadWindow;
    if (!window) return false;
    if (!window->Create(nullptr, nullptr, nullptr, WS_POPUP, 0)) {
        delete window;
        return false;
    }
    g_uiThreadId = ::GetCurrentThreadId();
    // Kept to the end of the process, as the window is.
    g_uiThread = ::OpenThread(SYNCHRONIZE, FALSE, g_uiThreadId);
    g_uiThreadWindow.store(window, std::memory_order_release);
    return true;
}

void CallOnUIThread(ISimpleBind* bind) {
    CUIThreadWindow* window = g_uiThreadWindow.load(std::memory_order_acquire);
    if (!window || !bind) return;
    HWND hwnd = window->m_hWnd;
    if (!hwnd) return;
    PostedCall call;
    call.wake = ::GetCurrentThreadId() == g_uiThreadId ? nullptr : CallerWakeEvent();
    // On the UI thread itself the call runs at once; without an event (or a
    // full queue) it is sent as a plain message.
    if (!call.wake || !::PostMessageW(hwnd, WM_UITHREAD_INVOKE, reinterpret_cast<WPARAM>(bind),
                                      reinterpret_cast<LPARAM>(&call))) {
        ::SendMessageW(hwnd, WM_UITHREAD_INVOKE, reinterpret_cast<WPARAM>(bind), 0);
        return;
    }
    WaitForPostedCall(call);
}

HWND GetUIThreadWindow() {
    CUIThreadWindow* window = g_uiThreadWindow.load(std::memory_order_acquire);
    return window ? window->m_hWnd : nullptr;
}
