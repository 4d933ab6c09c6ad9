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

// A click at client coordinates, as the mouse would post it.
void Click(HWND hwnd, int x, int y);
// Real pointer input, given to the X server as a mouse would give it (xdotool), so
// that it reaches whichever window is under the pointer, move loops included. Each
// returns once the input has been given.
// Press at `from`, move to `to` in steps, release there (screen coordinates).
void Drag(POINT from, POINT to);
// A click, and a double click, at a window's client point.
void RealClick(HWND hwnd, int x, int y);
void RealDoubleClick(HWND hwnd, int x, int y);

// Keys to a window (a popup menu's, say) as posted key presses.
void PressKeys(HWND hwnd, const std::vector<WPARAM>& keys);
// The texts of a window's child windows (a message box's text, say).
std::vector<std::wstring> ChildTexts(HWND hwnd);
// The popup menu windows ("#32768") and dialog boxes ("#32770") of a process.
std::vector<WindowInfo> PopupMenus(DWORD pid);
std::vector<WindowInfo> Dialogs(DWORD pid);

// Ends every process with this executable name (programs a test made start).
void KillProcesses(const wchar_t* exeName);

}  // namespace driver
