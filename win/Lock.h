// A critical section that is its own owner, and a lock on it for one scope; the
// same scope lock for a slim reader/writer lock, which needs no owner (it is static
// from SRWLOCK_INIT, so it is ready before any constructor runs).
#pragma once

#include <windows.h>

namespace win {

class CriticalSection {
public:
    CriticalSection() { ::InitializeCriticalSection(&m_cs); }
    ~CriticalSection() { ::DeleteCriticalSection(&m_cs); }
    // A section cannot move: waiting threads hold its address.
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // For the calls that take the section itself, such as a condition variable's wait.
    CRITICAL_SECTION* Native() { return &m_cs; }

private:
    CRITICAL_SECTION m_cs;
};

class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& cs) : m_cs(*cs.Native()) { ::EnterCriticalSection(&m_cs); }
    ~ScopedLock() { ::LeaveCriticalSection(&m_cs); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};

// Exclusive only: nothing yet reads under it in parallel.
class ScopedSrwLock {
public:
    explicit ScopedSrwLock(SRWLOCK& lock) : m_lock(lock) { ::AcquireSRWLockExclusive(&m_lock); }
    ~ScopedSrwLock() { ::ReleaseSRWLockExclusive(&m_lock); }
    ScopedSrwLock(const ScopedSrwLock&) = delete;
    ScopedSrwLock& operator=(const ScopedSrwLock&) = delete;

private:
    SRWLOCK& m_lock;
};

}  // namespace win
