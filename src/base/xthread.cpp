#include "base/xthread.h"

#include <objbase.h>

CXThread::CXThread() : m_started(0), m_running(0), m_parameter(0), m_callback(nullptr) {}

CXThread::~CXThread() {
    // The worker waits on the start event and calls Execute on this object:
    // it ends, after the run in progress if there is one, before either goes.
    m_worker.Stop(INFINITE);
}

bool CXThread::IsRunning() const {
    return ::InterlockedCompareExchange(const_cast<volatile LONG*>(&m_running), 0, 0) == 1;
}

int CXThread::Start(int parameter, IThreadCallback* callback) {
    _BaseModule::CAutoLocker guard(m_startLock);
    if (IsRunning()) return 0;

    if (::InterlockedCompareExchange(&m_started, 0, 0) == 0) {
        if (!m_worker.Start()) return 0;
        if (!m_startEvent) m_startEvent.Attach(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
        if (!m_startEvent) return 0;
        if (!m_worker.AddHandle(m_startEvent.Get(), this, 0)) return 0;
        m_callback = callback;
        ::InterlockedExchange(&m_started, 1);
    }

    ::InterlockedExchange(&m_parameter, parameter);
    // The run counts from here, not from when the worker takes it up: a Start
    // in between is refused like one during the run.
    ::InterlockedExchange(&m_running, 1);
    ::SetEvent(m_startEvent.Get());
    return 1;
}

DWORD CXThread::Execute(DWORD_PTR, HANDLE) {
    HRESULT com = ::CoInitialize(nullptr);
    if (m_callback) m_callback->OnThreadRun(static_cast<int>(::InterlockedCompareExchange(&m_parameter, 0, 0)));
    ::InterlockedExchange(&m_running, 0);
    if (SUCCEEDED(com)) ::CoUninitialize();
    return 0;
}

DWORD CXThread::CloseHandle(HANDLE) { return 0; }
