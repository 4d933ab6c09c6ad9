#include "support/ThreadStarts.h"

#include <tlhelp32.h>

#include <cstdio>

namespace {

// The ids of the threads that have started and not ended. A thread writes its own
// slot from the loader's thread notification, so no lock and no allocation.
constexpr int kSlots = 4096;
volatile LONG g_started[kSlots];

void NTAPI OnThreadNotice(PVOID, DWORD reason, PVOID) {
    const LONG id = static_cast<LONG>(::GetCurrentThreadId());
    if (reason == DLL_THREAD_ATTACH) {
        for (int i = 0; i < kSlots; ++i)
            if (::InterlockedCompareExchange(&g_started[i], id, 0) == 0) return;
    } else if (reason == DLL_THREAD_DETACH) {
        for (int i = 0; i < kSlots; ++i)
            if (::InterlockedCompareExchange(&g_started[i], 0, id) == id) return;
    }
}

bool HasStarted(DWORD id) {
    for (int i = 0; i < kSlots; ++i)
        if (static_cast<DWORD>(g_started[i]) == id) return true;
    return false;
}

}  // namespace

// The loader calls the exe's TLS callbacks in each new thread once its set-up is done.
extern "C" {
__attribute__((section(".CRT$XLY"), used)) PIMAGE_TLS_CALLBACK g_threadStartsNotice = OnThreadNotice;
}

namespace testing_support {

int ThreadsNotYetStarted() {
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    const DWORD process = ::GetCurrentProcessId(), self = ::GetCurrentThreadId();
    int waiting = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = ::Thread32First(snap, &entry); ok; ok = ::Thread32Next(snap, &entry)) {
        if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) continue;
        if (!HasStarted(entry.th32ThreadID)) ++waiting;
    }
    ::CloseHandle(snap);
    return waiting;
}

bool WaitUntilEveryThreadHasStarted(DWORD ms) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        const int waiting = ThreadsNotYetStarted();
        if (waiting == 0) return true;
        if (::GetTickCount() - start >= ms) {
            std::fprintf(stderr, "at the end: %d thread(s) had not started after %lu ms\n", waiting,
                         static_cast<unsigned long>(ms));
            return false;
        }
        ::Sleep(1);
    }
}

}  // namespace testing_support
