#include "startup/instance_mutex.h"

#include "wizard/wizard_messages.h"

const wchar_t kInstanceMutexName[] = L"VelaWallPaperInstaller";
const DWORD kHandOverWaitMs = 10000;

CInstanceMutex g_InstanceMutex;

CInstanceMutex::CInstanceMutex() { ::InitializeCriticalSection(&m_lock); }

CInstanceMutex::~CInstanceMutex() {
    ReleaseAll();
    ::DeleteCriticalSection(&m_lock);
}

bool CInstanceMutex::CheckSingleInstance(DWORD waitMs) {
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, kInstanceMutexName);
    if (!mutex) return true;  // the check never blocks start-up
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        // Ours only once the holder gives it up (or ends).
        const DWORD waited = waitMs ? ::WaitForSingleObject(mutex, waitMs) : WAIT_TIMEOUT;
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            ::CloseHandle(mutex);
            if (HWND window = ::FindWindowExW(nullptr, nullptr, kMainWindowClassName, nullptr))
                ::PostMessageW(window, WM_WIZARD_ACTIVATE, 0, 0);
            return false;
        }
    }
    ::EnterCriticalSection(&m_lock);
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
