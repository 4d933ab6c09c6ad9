/*
 * Looks up windows by class and process and sends them input in one of two ways. Posted messages
 * go straight to a window's queue, while the pointer functions build an xdotool command line that
 * X11Input runs through a Unix shell. Window points pass through ScreenPoint first, since xdotool
 * takes screen coordinates.
 */
#include "driver/Driver.h"

#include <tlhelp32.h>

#include <string>

namespace driver {

// A window may close while it is being described; the calls then fail and leave the defaults, so
// its pid stays 0. Titles are cut at 511 characters.
WindowInfo Describe(HWND hwnd) {
    WindowInfo info;
    info.hwnd = hwnd;
    ::GetWindowThreadProcessId(hwnd, &info.pid);
    info.visible = ::IsWindowVisible(hwnd) != FALSE;
    info.style = ::GetWindowLongW(hwnd, GWL_STYLE);
    info.exStyle = ::GetWindowLongW(hwnd, GWL_EXSTYLE);
    ::GetWindowRect(hwnd, &info.rect);
    wchar_t title[512] = {};
    ::GetWindowTextW(hwnd, title, 512);
    info.title = title;
    return info;
}

std::vector<WindowInfo> FindWindows(const wchar_t* className, DWORD pid) {
    std::vector<WindowInfo> found;
    HWND after = nullptr;
    // Each search resumes after the window found last, and a null result ends the walk.
    while ((after = ::FindWindowExW(nullptr, after, className, nullptr)) != nullptr) {
        WindowInfo info = Describe(after);
        if (pid == 0 || info.pid == pid) found.push_back(info);
    }
    return found;
}

bool Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // True means the message was queued, not that the window has handled it.
    return ::PostMessageW(hwnd, message, wParam, lParam) != FALSE;
}

void Click(HWND hwnd, int x, int y) {
    ::PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    ::PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    ::PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// Pointer input through the X server's test extension, as a real mouse gives it: Wine
// refuses a program's own pointer warps while another one holds the pointer (as the
// system's move loop does), and the X server's input reaches it all the same.
static bool X11Input(const std::wstring& commands) {
    // Wine cannot wait for a Unix program, so the shell leaves a file when xdotool is done.
    static LONG counter = 0;
    // Process id, tick count and counter keep the name distinct, so a file left by another call is
    // not taken for this one's.
    const std::wstring name = L"tarnlet-input-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(::GetTickCount()) + L"-" + std::to_wstring(::InterlockedIncrement(&counter));
    // The ";" creates the file even when xdotool fails, so its presence shows that the command
    // ended, not that it succeeded. CreateProcessW may write to its command line, hence the
    // mutable string.
    std::wstring line = L"Z:\\bin\\sh -c \"xdotool " + commands + L"; : > /tmp/" + name + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    const std::wstring done = L"Z:\\tmp\\" + name;
    // Unsigned subtraction keeps the 20-second limit right when the tick count wraps.
    for (DWORD start = ::GetTickCount(); ::GetTickCount() - start < 20000; ::Sleep(10)) {
        if (::GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES) {
            ::DeleteFileW(done.c_str());
            return true;
        }
    }
    return false;
}

static std::wstring MoveTo(int x, int y) {
    return L" mousemove " + std::to_wstring(x) + L" " + std::to_wstring(y) + L" sleep 0.05";
}

void Drag(POINT from, POINT to) {
    std::wstring commands = MoveTo(from.x, from.y) + L" mousedown 1 sleep 0.2";
    const int steps = 10;
    // Multiplying before dividing makes the last step land exactly on `to`: from 0 to 25 the steps
    // give 2, 5, 7 and so on up to 25.
    for (int i = 1; i <= steps; ++i)
        commands += MoveTo(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
    commands += L" sleep 0.1 mouseup 1";
    X11Input(commands);
}

static POINT ScreenPoint(HWND hwnd, int x, int y) {
    POINT p = {x, y};
    ::ClientToScreen(hwnd, &p);
    return p;
}

void RealClick(HWND hwnd, int x, int y) {
    POINT p = ScreenPoint(hwnd, x, y);
    X11Input(MoveTo(p.x, p.y) + L" click 1");
}

void RealDoubleClick(HWND hwnd, int x, int y) {
    POINT p = ScreenPoint(hwnd, x, y);
    // The 80 ms between the clicks lies well inside Windows's default double-click time of 500 ms.
    X11Input(MoveTo(p.x, p.y) + L" click --repeat 2 --delay 80 1");
}

void PressKeys(HWND hwnd, const std::vector<WPARAM>& keys) {
    // In the last argument, 1 is the repeat count; the release also sets bits 30 and 31, for a key
    // that was down and is now going up.
    for (WPARAM k : keys) {
        ::PostMessageW(hwnd, WM_KEYDOWN, k, 1);
        ::PostMessageW(hwnd, WM_KEYUP, k, 0xC0000001);
    }
}

std::vector<std::wstring> ChildTexts(HWND hwnd) {
    std::vector<std::wstring> texts;
    // Visits direct children only, not their descendants; a child without text adds an empty
    // string.
    for (HWND c = ::GetWindow(hwnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        wchar_t text[512] = {};
        ::GetWindowTextW(c, text, 512);
        texts.push_back(text);
    }
    return texts;
}

std::vector<WindowInfo> PopupMenus(DWORD pid) {
    std::vector<WindowInfo> visible;
    for (const WindowInfo& w : FindWindows(L"#32768", pid))
        if (w.visible) visible.push_back(w);
    return visible;
}

std::vector<WindowInfo> Dialogs(DWORD pid) { return FindWindows(L"#32770", pid); }

void KillProcesses(const wchar_t* exeName) {
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W e = {};
    // Process32FirstW fails unless the size is set beforehand.
    e.dwSize = sizeof(e);
    for (BOOL ok = ::Process32FirstW(snap, &e); ok; ok = ::Process32NextW(snap, &e)) {
        // Compares the file name without regard to case and ignores the path, so copies in other
        // folders match too.
        if (::lstrcmpiW(e.szExeFile, exeName) != 0) continue;
        HANDLE p = ::OpenProcess(PROCESS_TERMINATE, FALSE, e.th32ProcessID);
        if (p) {
            ::TerminateProcess(p, 1);
            ::CloseHandle(p);
        }
    }
    ::CloseHandle(snap);
}

RECT WorkArea() {
    // Stays all zeros if the system call fails.
    RECT r = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

}  // namespace driver
