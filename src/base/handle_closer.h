// Closes handles on a thread of its own, in the order they were given.
//
// A file deleted through its handle (the disposition set on it) goes when
// the handle is closed: the close is where the file system does its work,
// and it costs more than the open, the checks and the disposition together.
// A walker that deletes many files hands each handle over here and goes on
// with the next file while this thread closes the last one. A file marked
// for deletion is as good as gone: nobody can open it any more, and the
// system closes the handle (deleting the file) should the process end.
//
// Drain() waits until every handle given so far is closed: a folder is only
// empty, and can only be removed, once its files' handles are. At most
// kMaxWaiting handles wait; Close() blocks beyond that. Without a thread
// (none could be started) every handle is closed at once by Close().
#pragma once

#include <windows.h>

#include <deque>

#include "base/handle.h"

class HandleCloser {
public:
    static const size_t kMaxWaiting = 256;

    HandleCloser();
    // Drains, then ends the thread.
    ~HandleCloser();

    void Close(CHandle handle);
    void Drain();

    HandleCloser(const HandleCloser&) = delete;
    HandleCloser& operator=(const HandleCloser&) = delete;

private:
    static DWORD WINAPI ThreadProc(void* parameter);
    void Run();

    SRWLOCK m_lock;
    CONDITION_VARIABLE m_changed;
    std::deque<HANDLE> m_waiting;  // given, not yet taken by the thread
    size_t m_closing;              // taken by the thread, not yet closed (0 or 1)
    bool m_stopping;
    CHandle m_thread;
};
