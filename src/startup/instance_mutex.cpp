/*
 * Holds the named setup mutex and passes it between the uninstaller's two stages.
 * CheckSingleInstance creates or opens the mutex asking for ownership, waiting a bounded time when
 * another process holds it, and records owned handles under a critical section. ReleaseOwnership
 * and ReleaseAll give those handles up later. CInstanceHandOver makes a per-process manual-reset
 * event before the second stage starts. HandOverTo releases ownership, then waits on that event or
 * on the second stage's process before closing everything, and the second stage sets the event
 * through ConfirmInstanceHandOver.
 */
#include "startup/instance_mutex.h"

#include <string>

#include "base/smart_logger.h"
#include "startup/parent_process.h"
#include "wizard/wizard_messages.h"

const wchar_t kInstanceMutexName[] = L"VelaWallPaperInstaller";
const DWORD kHandOverWaitMs = 10000;

CInstanceMutex g_InstanceMutex;

namespace {

// The hand-over event of the first stage with that process id.
std::wstring HandOverEventName(DWORD firstStageId) {
    // Process id 1234 gives "VelaWallPaperInstallerHandOver1234"; the second stage rebuilds the
    // same name from its parent's id.
    return std::wstring(kInstanceMutexName) + L"HandOver" + std::to_wstring(firstStageId);
}

}  // namespace

CInstanceMutex::CInstanceMutex() { ::InitializeCriticalSection(&m_lock); }

CInstanceMutex::~CInstanceMutex() {
    ReleaseAll();
    ::DeleteCriticalSection(&m_lock);
}

bool CInstanceMutex::CheckSingleInstance(DWORD waitMs) {
    // Asking for initial ownership only grants it when this call creates the mutex; an existing
    // one must be waited for below.
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, kInstanceMutexName);
    if (!mutex) return true;  // the check never blocks start-up
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        // Ours only once the holder gives it up (or ends).
        const DWORD waited = waitMs ? ::WaitForSingleObject(mutex, waitMs) : WAIT_TIMEOUT;
        // WAIT_ABANDONED also means ownership: the holder ended without releasing.
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            ::CloseHandle(mutex);
            if (HWND window = ::FindWindowExW(nullptr, nullptr, kMainWindowClassName, nullptr))
                ::PostMessageW(window, WM_WIZARD_ACTIVATE, 0, 0);
            return false;
        }
    }
    ::EnterCriticalSection(&m_lock);
    // Only owned handles are recorded, so ReleaseAll's ReleaseMutex applies to mutexes this
    // process owns.
    m_handles.push_back(mutex);
    ::LeaveCriticalSection(&m_lock);
    return true;
}

void CInstanceMutex::ReleaseAll() {
    ::EnterCriticalSection(&m_lock);
    for (HANDLE handle : m_handles) {
        ::ReleaseMutex(handle);
        ::CloseHandle(handle);
    }
    m_handles.clear();
    ::LeaveCriticalSection(&m_lock);
}

void CInstanceMutex::ReleaseOwnership() {
    ::EnterCriticalSection(&m_lock);
    // The handles stay open so the mutex object keeps existing while the second stage waits for
    // it.
    for (HANDLE handle : m_handles) ::ReleaseMutex(handle);
    ::LeaveCriticalSection(&m_lock);
}

CInstanceHandOver::CInstanceHandOver() {
    const std::wstring name = HandOverEventName(::GetCurrentProcessId());
    ::SetLastError(ERROR_SUCCESS);
    m_taken.Attach(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    if (m_taken && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        WriteLog(L"the hand-over event existed already, it is not used");
        m_taken.Close();
    }
}

void CInstanceHandOver::HandOverTo(CInstanceMutex& mutex, HANDLE secondStage) {
    if (m_taken && secondStage) {
        mutex.ReleaseOwnership();
        const HANDLE ends[] = {m_taken.Get(), secondStage};
        // Waiting on the process as well means a second stage that ends without confirming does
        // not hold this one for the full timeout.
        if (::WaitForMultipleObjects(2, ends, FALSE, kHandOverWaitMs) == WAIT_TIMEOUT)
            WriteLog(L"the second stage did not take the setup mutex in time");
    }
    // Runs on every path, with or without a usable event.
    mutex.ReleaseAll();
    m_taken.Close();
}

void ConfirmInstanceHandOver() {
    const DWORD parent = GetParentProcessId();
    if (!parent) return;
    // EVENT_MODIFY_STATE is the access SetEvent needs.
    CHandle taken(::OpenEventW(EVENT_MODIFY_STATE, FALSE, HandOverEventName(parent).c_str()));
    if (taken) ::SetEvent(taken.Get());
}
