// A restartable worker thread: each Start runs the callback once on the same
// worker, with COM initialised (single-threaded apartment) for the run.
#pragma once

#include <windows.h>

#include "base/handle.h"
#include "base/locker.h"
#include "base/waiting_worker.h"

class IThreadCallback {
public:
    virtual void OnThreadRun(int parameter) = 0;

protected:
    ~IThreadCallback() = default;
};

class CXThread : public IWaitingWorkerClient {
public:
    CXThread();
    // Waits until a run in progress is over: the worker reads this object
    // and its callback until then. Never destroyed by its own run.
    virtual ~CXThread();

    // Arranges one run of callback->OnThreadRun(parameter) on the worker and
    // returns 1; returns 0 while a run is arranged or in progress (nothing is
    // arranged then) or when the worker cannot be made. Callers on several
    // threads at once get exactly one run. The first Start fixes the
    // callback.
    int Start(int parameter, IThreadCallback* callback);

    // True from a Start that returned 1 until the run it arranged is over.
    bool IsRunning() const;

    // The worker's side (IWaitingWorkerClient).
    DWORD Execute(DWORD_PTR parameter, HANDLE handle) override;
    DWORD CloseHandle(HANDLE handle) override;

    CXThread(const CXThread&) = delete;
    CXThread& operator=(const CXThread&) = delete;

private:
    volatile LONG m_started;
    volatile LONG m_running;
    volatile LONG m_parameter;
    CHandle m_startEvent;
    CWaitingWorker m_worker;
    IThreadCallback* m_callback;
    // Makes a Start's test of the running flag and its setting one step.
    _BaseModule::CCriticalSection m_startLock;
};
