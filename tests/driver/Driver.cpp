#include "driver/Driver.h"

#include <tlhelp32.h>

namespace driver {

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
    while ((after = ::FindWindowExW(nullptr, after, className, nullptr)) != nullptr) {
        WindowInfo info = Describe(after);
        if (pid == 0 || info.pid == pid) found.push_back(info);
    }
    return found;
}

bool Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(hwnd, message, wParam, lParam) != FALSE;
}

void Click(HWND hwnd, int x, int y) {
    ::PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    ::PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    ::PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void PressKeys(HWND hwnd, const std::vector<WPARAM>& keys) {
    for (WPARAM k : keys) {
        ::PostMessageW(hwnd, WM_KEYDOWN, k, 1);
        ::PostMessageW(hwnd, WM_KEYUP, k, 0xC0000001);
    }
}

std::vector<std::wstring> ChildTexts(HWND hwnd) {
    std::vector<std::wstring> texts;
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
    e.dwSize = sizeof(e);
    for (BOOL ok = ::Process32FirstW(snap, &e); ok; ok = ::Process32NextW(snap, &e)) {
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
    RECT r = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

}  // namespace driver
