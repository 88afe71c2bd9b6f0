// One setup program at a time: the installer and the uninstaller both hold
// the mutex "VelaWallPaperInstaller" while they run. A second one asks the
// running one's main window to come to the front and ends.
//
// The two stages of the uninstaller hand the mutex on: the first holds it
// until it ends, right after starting the second; the second, and only the
// second, waits for it a moment instead of giving up, so it is never refused
// because of its own first stage, while any other setup program starting in
// between still finds the mutex held.
#pragma once

#include <windows.h>

#include <vector>

extern const wchar_t kInstanceMutexName[];  // "VelaWallPaperInstaller"
extern const DWORD kHandOverWaitMs;         // how long the second stage waits

class CInstanceMutex {
public:
    CInstanceMutex();
    virtual ~CInstanceMutex();

    // True when this process may run. waitMs: how long to wait for a holder
    // that is about to end (0: do not wait); only after that is the running
    // program's main window asked to the front.
    bool CheckSingleInstance(DWORD waitMs = 0);
    // Closes (and gives up) every mutex held.
    void ReleaseAll();

    CInstanceMutex(const CInstanceMutex&) = delete;
    CInstanceMutex& operator=(const CInstanceMutex&) = delete;

private:
    CRITICAL_SECTION m_lock;
    std::vector<HANDLE> m_handles;
};

extern CInstanceMutex g_InstanceMutex;
