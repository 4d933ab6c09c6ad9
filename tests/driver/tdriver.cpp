// Command-line face of the test driver, for poking at a running launcher by hand:
//   tdriver list <class> [pid]
//   tdriver post <class> <message> [wParam] [lParam]   (to every window of the class)
//   tdriver post-hwnd <hwnd> <message> [wParam] [lParam]
//   tdriver workarea
//   tdriver click-page <class> <address>   (the stand-in page in the first visible window
//                                           of the class follows a link to the address)
//   tdriver warmup   (starts the desktop and COM's RPC service, then exits)
//   tdriver hold     (keeps a hidden window, and so Wine's desktop, until killed)
//   tdriver wait-text <class> <text> [ms]   (until a visible window of the class shows the
//                                           text in one of its descendants; prints it)
//   tdriver wait-gone <exe name>   (until no process of that program runs)
//   tdriver hold-mutex <name>      (owns the named mutex, without windows, until killed)
//   tdriver swap <event> <file> <replacement>   (once the named event is set, tries to
//                                   replace the file by another and then to delete it;
//                                   exit code: 1 when the replacement worked, +2 when the
//                                   deletion did, 0 when both were refused)
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include <ole2.h>
#include <tlhelp32.h>

#include "StandIn.h"
#include "driver/Driver.h"

static int Usage() {
    std::fwprintf(stderr, L"usage: tdriver list <class> [pid] | post <class> <message> [wParam] [lParam] | workarea\n");
    return 2;
}

struct TextSearch {
    const wchar_t* text;
    bool found;
};

static BOOL CALLBACK FindText(HWND child, LPARAM search) {
    TextSearch* s = reinterpret_cast<TextSearch*>(search);
    wchar_t text[1024] = {};
    ::GetWindowTextW(child, text, 1024);
    if (std::wcsstr(text, s->text)) s->found = true;
    return !s->found;
}

// Handles of the running processes of a program, to wait on.
static std::vector<HANDLE> OpenProcesses(const wchar_t* exeName) {
    std::vector<HANDLE> handles;
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return handles;
    PROCESSENTRY32W e = {};
    e.dwSize = sizeof(e);
    for (BOOL ok = ::Process32FirstW(snap, &e); ok && handles.size() < MAXIMUM_WAIT_OBJECTS;
         ok = ::Process32NextW(snap, &e))
        if (::lstrcmpiW(e.szExeFile, exeName) == 0)
            if (HANDLE p = ::OpenProcess(SYNCHRONIZE, FALSE, e.th32ProcessID)) handles.push_back(p);
    ::CloseHandle(snap);
    return handles;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Usage();
    std::wstring verb = argv[1];
    if (verb == L"warmup") {
        ::OleInitialize(nullptr);
        IUnknown* unknown = nullptr;
        if (SUCCEEDED(::CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                         reinterpret_cast<void**>(&unknown))))
            unknown->Release();
        HWND w = ::CreateWindowExW(0, L"STATIC", L"warmup", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        if (w) ::DestroyWindow(w);
        ::OleUninitialize();
        return 0;
    }
    if (verb == L"hold") {
        HWND w = ::CreateWindowExW(0, L"STATIC", L"hold", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        MSG msg;
        while (w && ::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
        return 0;
    }
    if (verb == L"swap" && argc >= 5) {
        HANDLE go = ::OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
        if (!go || ::WaitForSingleObject(go, 60000) != WAIT_OBJECT_0) return 8;
        ::CloseHandle(go);
        int done = 0;
        if (::MoveFileExW(argv[4], argv[3], MOVEFILE_REPLACE_EXISTING)) done |= 1;
        if (::DeleteFileW(argv[3])) done |= 2;
        return done;
    }
    if (verb == L"wait-text" && argc >= 4) {
        DWORD limit = argc > 4 ? std::wcstoul(argv[4], nullptr, 0) : 30000;
        DWORD start = ::GetTickCount();
        for (;;) {
            for (const driver::WindowInfo& w : driver::FindWindows(argv[2])) {
                TextSearch search = {argv[3], false};
                if (w.visible) ::EnumChildWindows(w.hwnd, &FindText, reinterpret_cast<LPARAM>(&search));
                if (search.found) {
                    std::wprintf(L"hwnd=%p\n", static_cast<void*>(w.hwnd));
                    return 0;
                }
            }
            if (::GetTickCount() - start >= limit) return 1;
            ::Sleep(50);
        }
    }
    if (verb == L"wait-gone" && argc >= 3) {
        // A program that ends may have started another copy of itself: look again.
        for (;;) {
            std::vector<HANDLE> running = OpenProcesses(argv[2]);
            if (running.empty()) return 0;
            ::WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), TRUE, INFINITE);
            for (HANDLE p : running) ::CloseHandle(p);
        }
    }
    if (verb == L"hold-mutex" && argc >= 3) {
        if (!::CreateMutexW(nullptr, TRUE, argv[2])) return 1;
        ::Sleep(INFINITE);
        return 0;
    }
    if (verb == L"workarea") {
        RECT r = driver::WorkArea();
        std::wprintf(L"%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
        return 0;
    }
    if (argc < 3) return Usage();
    if (verb == L"list") {
        DWORD pid = argc > 3 ? std::wcstoul(argv[3], nullptr, 0) : 0;
        for (const driver::WindowInfo& w : driver::FindWindows(argv[2], pid)) {
            std::wprintf(L"hwnd=%p pid=%lu visible=%d style=%08lx exstyle=%08lx rect=%ld,%ld,%ld,%ld title=%ls\n",
                         static_cast<void*>(w.hwnd), w.pid, w.visible ? 1 : 0, static_cast<unsigned long>(w.style),
                         static_cast<unsigned long>(w.exStyle), w.rect.left, w.rect.top, w.rect.right, w.rect.bottom,
                         w.title.c_str());
        }
        return 0;
    }
    if (verb == L"click-page" && argc >= 4) {
        for (const driver::WindowInfo& w : driver::FindWindows(argv[2])) {
            HWND page = w.visible ? FindStandInWindow(w.hwnd) : nullptr;
            if (page) return SendStandIn(page, kStandInClick, argv[3]) ? 0 : 1;
        }
        return 1;
    }
    if (verb == L"post-hwnd" && argc >= 4) {
        HWND hwnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::wcstoull(argv[2], nullptr, 16)));
        UINT message = static_cast<UINT>(std::wcstoul(argv[3], nullptr, 0));
        WPARAM wParam = argc > 4 ? std::wcstoul(argv[4], nullptr, 0) : 0;
        LPARAM lParam = argc > 5 ? std::wcstol(argv[5], nullptr, 0) : 0;
        return driver::Post(hwnd, message, wParam, lParam) ? 0 : 1;
    }
    if (verb == L"post" && argc >= 4) {
        UINT message = static_cast<UINT>(std::wcstoul(argv[3], nullptr, 0));
        WPARAM wParam = argc > 4 ? std::wcstoul(argv[4], nullptr, 0) : 0;
        LPARAM lParam = argc > 5 ? std::wcstol(argv[5], nullptr, 0) : 0;
        int posted = 0;
        for (const driver::WindowInfo& w : driver::FindWindows(argv[2]))
            posted += driver::Post(w.hwnd, message, wParam, lParam) ? 1 : 0;
        std::wprintf(L"posted to %d window(s)\n", posted);
        return posted ? 0 : 1;
    }
    return Usage();
}
