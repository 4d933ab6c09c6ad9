// The yardstick for shut-down times: a plain Win32 window of the launcher's class that
// ends its process the way the launcher does when WM_CLOSELAUNCHER (1225) arrives.
// "/hidden" keeps it hidden, like the window of a report-only run.
#include <windows.h>

#include <cwchar>

namespace {

const UINT kCloseLauncher = WM_USER + 201;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kCloseLauncher:
        ::DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    default:
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &WindowProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"QuoviTarnlet";
    if (!::RegisterClassExW(&wc)) return 1;
    HWND hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"bare window", WS_POPUP, 0, 0, 1024, 651, nullptr, nullptr,
                                  instance, nullptr);
    if (!hwnd) return 1;
    if (!std::wcsstr(commandLine, L"/hidden")) ::ShowWindow(hwnd, SW_SHOWNORMAL);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
