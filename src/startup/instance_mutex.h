// One setup program at a time: the installer and the uninstaller both hold
// the mutex "VelaWallPaperInstaller" while they run. A second one asks the
// running one's main window to come to the front and ends.
//
// The two stages of the uninstaller hand the mutex over without a gap: the
// mutex object stays in existence, so that any setup program starting
// meanwhile finds it taken. The first stage makes the hand-over event before
// it starts the second stage; once the second stage runs, the first gives up
// the mutex's ownership but keeps its handle open until the second stage,
// which waits for the mutex at its start, owns it and says so through the
// event (or ends, or kHandOverWaitMs pass). Only then does the first stage
// close its handle and end.
//
// The event is named after the first stage's process id, which the second
// stage finds as its parent's; it is made by the elevated first stage, so
// programs of the user's own cannot set it. A name somebody made before the
// first stage did is not trusted: the first stage then lets go at once.
#pragma once

#include <windows.h>

#include <vector>

#include "base/handle.h"

extern const wchar_t kInstanceMutexName[];  // "VelaWallPaperInstaller"
extern const DWORD kHandOverWaitMs;         // how long either stage waits for the other

class CInstanceMutex {
public:
    CInstanceMutex();
    virtual ~CInstanceMutex();

    // True when this process may run. waitMs: how long to wait for a holder
    // that is about to let go (0: do not wait); only after that is the
    // running program's main window asked to the front.
    bool CheckSingleInstance(DWORD waitMs = 0);
    // Closes (and gives up) every mutex held.
    void ReleaseAll();
    // Gives up the ownership of every mutex held but keeps the handles open.
    void ReleaseOwnership();

    CInstanceMutex(const CInstanceMutex&) = delete;
    CInstanceMutex& operator=(const CInstanceMutex&) = delete;

private:
    CRITICAL_SECTION m_lock;
    std::vector<HANDLE> m_handles;
};

extern CInstanceMutex g_InstanceMutex;

// The first stage's side of the hand-over.
class CInstanceHandOver {
public:
    // Makes the event; before the second stage is started.
    CInstanceHandOver();
    // Once the second stage runs: hands the mutex over to it as above and
    // closes this process's handles. Without a usable event, or without the
    // second stage's process, it closes them at once.
    void HandOverTo(CInstanceMutex& mutex, HANDLE secondStage);

    CInstanceHandOver(const CInstanceHandOver&) = delete;
    CInstanceHandOver& operator=(const CInstanceHandOver&) = delete;

private:
    CHandle m_taken;
};

// The second stage's side, once it owns the mutex: tells the first stage that
// started it (when its parent is one) that it may end.
void ConfirmInstanceHandOver();
