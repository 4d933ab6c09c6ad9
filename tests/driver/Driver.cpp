#include "driver/Driver.h"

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

RECT WorkArea() {
    RECT r = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

}  // namespace driver
