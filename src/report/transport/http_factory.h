// The transport's factory (IHttpTaskFactory): makes tasks and keeps the list
// of their running requests, so that its end (HttpUninit) can stop them.
//
// The factory is reference counted: HttpInit's caller holds one reference,
// each task another, so a task the caller keeps past HttpUninit, or one
// whose worker still runs, never sees a freed factory.
#pragma once

#include <windows.h>

#include <vector>

#include "report/http_task.h"
#include "report/transport/sync.h"

namespace transport {

struct WorkerRun;

// How long Close waits for the workers of the stopped requests.
constexpr DWORD kCloseWaitMs = 5000;

class CHttpTaskFactory final : public IHttpTaskFactory {
public:
    CHttpTaskFactory();

    IHttpTask* __stdcall CreateTask() override;

    void AddReference();
    void ReleaseReference();

    // HttpUninit: no task of the factory starts again, the running ones are
    // muted and stopped, their workers are waited for at most kCloseWaitMs
    // (a worker on the calling thread, when Close is called from a callback,
    // is not), and the caller's reference goes. No callback of the factory's
    // tasks is made after Close returns.
    void Close();

    // A run from Start until its worker's last callback: false once the
    // factory is closed.
    bool Enlist(WorkerRun* run);
    // The worker of the run says its thread.
    void Attend(WorkerRun* run);
    void Delist(WorkerRun* run);

    CHttpTaskFactory(const CHttpTaskFactory&) = delete;
    CHttpTaskFactory& operator=(const CHttpTaskFactory&) = delete;

private:
    ~CHttpTaskFactory() = default;

    // Runs whose worker is not the given thread; under m_lock.
    size_t RunsOffThread(DWORD threadId) const;

    volatile LONG m_references;
    CSection m_lock;  // everything below
    CONDITION_VARIABLE m_delisted;
    bool m_closed;
    std::vector<WorkerRun*> m_runs;
};

}  // namespace transport
