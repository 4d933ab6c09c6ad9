// The floor the launcher is measured against: one bare window of the login
// window's size, and nothing else. It ends on WM_CLOSE and on the launcher's close
// message; on the launcher's enter-game message it opens a bare window over the
// work area in place of the first, and closing that one brings the first back, so
// that a benchmark can treat both programs alike.
#include <windows.h>

#include <cwchar>

namespace {

const UINT kEnterGame = WM_USER + 200;
const UINT kCloseLauncher = WM_USER + 201;
const wchar_t kClass[] = L"BenchFloor";
HWND g_main = nullptr;
HWND g_second = nullptr;

LRESULT CALLBACK FloorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kCloseLauncher:
        ::DestroyWindow(g_main);
        return 0;
    case kEnterGame:
        if (hwnd == g_main && !g_second) {
            RECT work = {};
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            g_second = ::CreateWindowExW(0, kClass, L"floor game", WS_POPUP, work.left, work.top,
                                         work.right - work.left, work.bottom - work.top, nullptr, nullptr,
                                         ::GetModuleHandleW(nullptr), nullptr);
            if (g_second) {
                ::ShowWindow(g_second, SW_SHOW);
                ::ShowWindow(g_main, SW_HIDE);
            }
        }
        return 0;
    case WM_DESTROY:
        if (hwnd == g_second) {
            g_second = nullptr;
            ::ShowWindow(g_main, SW_SHOW);
        } else {
            ::PostQuitMessage(0);
        }
        return 0;
    default:
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

// Idle threads, for what one thread costs under this Wine (BENCH_FLOOR_THREADS).
DWORD WINAPI IdleThread(void*) {
    ::Sleep(INFINITE);
    return 0;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    wchar_t count[16] = {};
    if (::GetEnvironmentVariableW(L"BENCH_FLOOR_THREADS", count, 16)) {
        for (long i = std::wcstol(count, nullptr, 10); i > 0; --i) {
            HANDLE thread = ::CreateThread(nullptr, 0, IdleThread, nullptr, 0, nullptr);
            if (thread) ::CloseHandle(thread);
        }
    }
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = FloorProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClass;
    if (!::RegisterClassExW(&wc)) return 1;
    HWND hwnd = g_main = ::CreateWindowExW(0, wc.lpszClassName, L"floor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  1024, 651, nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 1;
    ::ShowWindow(hwnd, show);
    ::UpdateWindow(hwnd);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
