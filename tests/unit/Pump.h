// Message pumping for tests that wait on the UI thread.
#pragma once

#include <windows.h>

inline void PumpOnce() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

inline void Pump(DWORD ms) {
    DWORD start = ::GetTickCount();
    do {
        PumpOnce();
        ::Sleep(5);
    } while (::GetTickCount() - start < ms);
}

template <class F>
bool PumpUntil(F done, DWORD ms = 10000) {
    DWORD start = ::GetTickCount();
    for (;;) {
        PumpOnce();
        if (done()) return true;
        if (::GetTickCount() - start >= ms) return false;
        ::Sleep(5);
    }
}

// Dispatches everything posted to this thread so far: a marker posted now comes out
// of the queue after all of it.
inline void PumpPosted() {
    const UINT marker = WM_APP + 0x3A7;
    ::PostThreadMessageW(::GetCurrentThreadId(), marker, 0, 0);
    MSG msg;
    for (;;) {
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::Sleep(1);
            continue;
        }
        if (msg.hwnd == nullptr && msg.message == marker) return;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}
