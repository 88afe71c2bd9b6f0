// The transport library's lock: a critical section, which a thread that
// holds it may enter again, and its scoped holder.
#pragma once

#include <windows.h>

namespace transport {

class CSection {
public:
    CSection() { ::InitializeCriticalSection(&m_section); }
    ~CSection() { ::DeleteCriticalSection(&m_section); }

    void Enter() { ::EnterCriticalSection(&m_section); }
    void Leave() { ::LeaveCriticalSection(&m_section); }
    // For SleepConditionVariableCS, with the section entered once.
    CRITICAL_SECTION* Native() { return &m_section; }

    CSection(const CSection&) = delete;
    CSection& operator=(const CSection&) = delete;

private:
    CRITICAL_SECTION m_section;
};

class CSectionLock {
public:
    explicit CSectionLock(CSection& section) : m_section(section) { m_section.Enter(); }
    ~CSectionLock() { m_section.Leave(); }

    CSectionLock(const CSectionLock&) = delete;
    CSectionLock& operator=(const CSectionLock&) = delete;

private:
    CSection& m_section;
};

}  // namespace transport
