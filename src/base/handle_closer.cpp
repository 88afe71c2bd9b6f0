/*
 * Closes queued handles on one worker thread, in the order they were given. Close pushes a handle
 * under the lock and blocks while kMaxWaiting are queued. The worker pops one handle, sets
 * m_closing, closes it outside the lock, and wakes waiters both when room appears and when the
 * close ends. Drain waits until the queue is empty and m_closing is 0.
 */
#include "base/handle_closer.h"

HandleCloser::HandleCloser() : m_closing(0), m_stopping(false) {
    ::InitializeSRWLock(&m_lock);
    ::InitializeConditionVariable(&m_changed);
    // The 64 KB stack is only reserved. If the thread cannot start, m_thread stays empty and every
    // call falls back to closing at once.
    m_thread.Attach(::CreateThread(nullptr, 64 * 1024, &ThreadProc, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
}

HandleCloser::~HandleCloser() {
    if (!m_thread) return;
    ::AcquireSRWLockExclusive(&m_lock);
    m_stopping = true;
    ::ReleaseSRWLockExclusive(&m_lock);
    ::WakeAllConditionVariable(&m_changed);
    // The thread closes what waits before it ends.
    ::WaitForSingleObject(m_thread.Get(), INFINITE);
}

void HandleCloser::Close(CHandle handle) {
    if (!handle) return;
    // The handle is not detached, so its destructor closes it on return.
    if (!m_thread) return;  // the holder closes it here
    ::AcquireSRWLockExclusive(&m_lock);
    while (m_waiting.size() >= kMaxWaiting) ::SleepConditionVariableSRW(&m_changed, &m_lock, INFINITE, 0);
    m_waiting.push_back(handle.Detach());
    ::ReleaseSRWLockExclusive(&m_lock);
    ::WakeAllConditionVariable(&m_changed);
}

void HandleCloser::Drain() {
    if (!m_thread) return;
    ::AcquireSRWLockExclusive(&m_lock);
    while (!m_waiting.empty() || m_closing) ::SleepConditionVariableSRW(&m_changed, &m_lock, INFINITE, 0);
    ::ReleaseSRWLockExclusive(&m_lock);
}

DWORD WINAPI HandleCloser::ThreadProc(void* parameter) {
    static_cast<HandleCloser*>(parameter)->Run();
    return 0;
}

void HandleCloser::Run() {
    ::AcquireSRWLockExclusive(&m_lock);
    for (;;) {
        while (m_waiting.empty() && !m_stopping) ::SleepConditionVariableSRW(&m_changed, &m_lock, INFINITE, 0);
        // The queue is empty here only when stopping, so every queued handle is closed before the
        // thread ends.
        if (m_waiting.empty()) break;
        HANDLE handle = m_waiting.front();
        m_waiting.pop_front();
        m_closing = 1;
        ::ReleaseSRWLockExclusive(&m_lock);
        ::WakeAllConditionVariable(&m_changed);  // room for one more
        ::CloseHandle(handle);
        ::AcquireSRWLockExclusive(&m_lock);
        m_closing = 0;
        ::WakeAllConditionVariable(&m_changed);  // a drain may end
    }
    ::ReleaseSRWLockExclusive(&m_lock);
}
