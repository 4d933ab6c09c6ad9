// Finds and drives top-level windows of other processes on the same desktop.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace driver {

struct WindowInfo {
    HWND hwnd = nullptr;
    DWORD pid = 0;
    bool visible = false;
    LONG style = 0;
    LONG exStyle = 0;
    RECT rect = {};  // screen coordinates
    std::wstring title;
};

// Top-level windows of a class, of one process when pid is not 0.
std::vector<WindowInfo> FindWindows(const wchar_t* className, DWORD pid = 0);
WindowInfo Describe(HWND hwnd);

bool Post(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// The work area of the primary monitor.
RECT WorkArea();

}  // namespace driver
