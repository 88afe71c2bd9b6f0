#include "report/transport/http_factory.h"

#include <algorithm>
#include <new>

#include "report/transport/http_task_impl.h"

namespace transport {

CHttpTaskFactory::CHttpTaskFactory() : m_references(1), m_closed(false) {
    ::InitializeConditionVariable(&m_delisted);
}

IHttpTask* __stdcall CHttpTaskFactory::CreateTask() {
    {
        CSectionLock lock(m_lock);
        if (m_closed) return nullptr;
    }
    return new (std::nothrow) CHttpTask(this);
}

void CHttpTaskFactory::AddReference() { ::InterlockedIncrement(&m_references); }

void CHttpTaskFactory::ReleaseReference() {
    if (::InterlockedDecrement(&m_references) == 0) delete this;
}

void CHttpTaskFactory::Close() {
    // 1. Closed: no run is enlisted from now on. The running tasks are taken
    //    with a reference each; their callbacks are reached outside the
    //    factory's lock, which comes last in the lock order.
    std::vector<CHttpTask*> running;
    {
        CSectionLock lock(m_lock);
        m_closed = true;
        try {
            for (WorkerRun* run : m_runs) {
                running.push_back(run->task.Get());
                run->task->AddReference();
            }
        } catch (...) {
            // Out of memory: the tasks taken so far are still muted below.
        }
    }

    // 2. Muted and stopped: a callback in progress is waited for, none is
    //    made afterwards, and each worker ends its run at its next step.
    for (CHttpTask* task : running) {
        task->Mute();
        task->Abort();
    }

    // 3. The workers leave, or the time is up: a worker that stays is
    //    harmless, it holds its task, the task this factory and the worker
    //    the library's module.
    {
        CSectionLock lock(m_lock);
        const DWORD self = ::GetCurrentThreadId();
        const ULONGLONG deadline = ::GetTickCount64() + kCloseWaitMs;
        while (RunsOffThread(self) != 0) {
            const ULONGLONG now = ::GetTickCount64();
            if (now >= deadline) break;
            ::SleepConditionVariableCS(&m_delisted, m_lock.Native(), static_cast<DWORD>(deadline - now));
        }
    }

    // 4. The references: ours on the tasks, the caller's on the factory.
    for (CHttpTask* task : running) task->ReleaseReference();
    ReleaseReference();
}

bool CHttpTaskFactory::Enlist(WorkerRun* run) {
    CSectionLock lock(m_lock);
    if (m_closed) return false;
    try {
        m_runs.push_back(run);
    } catch (...) {
        return false;
    }
    return true;
}

void CHttpTaskFactory::Attend(WorkerRun* run) {
    CSectionLock lock(m_lock);
    run->threadId = ::GetCurrentThreadId();
}

void CHttpTaskFactory::Delist(WorkerRun* run) {
    CSectionLock lock(m_lock);
    auto found = std::find(m_runs.begin(), m_runs.end(), run);
    if (found != m_runs.end()) m_runs.erase(found);
    ::WakeAllConditionVariable(&m_delisted);
}

size_t CHttpTaskFactory::RunsOffThread(DWORD threadId) const {
    size_t count = 0;
    for (const WorkerRun* run : m_runs) {
        if (run->threadId != threadId) ++count;
    }
    return count;
}

}  // namespace transport
