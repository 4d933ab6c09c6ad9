// One launcher at a time in a session. A named mutex marks a launcher that is
// starting, running or ending; a running one answers a registered message on its
// windows and brings itself forward.
#pragma once

#include <windows.h>

// For a normal start, before any window: false when another launcher runs and has
// taken over (brought forward, or left alone for a start at logon); this start then
// ends with 0. A launcher that is ending without a window is waited for up to 5 s.
bool ClaimSingleInstance();

// A handler of the window class (app/MainWindow.h): answers another start's
// question; true when handled.
bool InstanceWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
