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
