// Times a program's shut-down: starts it, waits for its window of the launcher's class
// (and, when asked, for a text to appear in the test site's log, then a pause to
// settle), posts WM_CLOSELAUNCHER (1225) and measures until the process has ended.
//   closetime <site log or -> <text or -> <settle ms> <program> [arguments...]
// Prints "<milliseconds> <exit code> <visible|hidden> <window rectangle>"; exit code 1
// when something did not happen.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct Search {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindWindowOf(HWND hwnd, LPARAM param) {
    Search* search = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    wchar_t name[64] = {};
    ::GetClassNameW(hwnd, name, 64);
    if (pid == search->pid && std::wcscmp(name, L"QuoviTarnlet") == 0) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// How many times `text` occurs in the file.
int Occurrences(const wchar_t* path, const std::string& text) {
    HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    std::string all;
    char buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) all.append(buffer, read);
    ::CloseHandle(file);
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) {
        std::fwprintf(stderr, L"usage: closetime <site log or -> <text or -> <settle ms> <program> [arguments...]\n");
        return 2;
    }
    const bool watchLog = std::wcscmp(argv[1], L"-") != 0 && std::wcscmp(argv[2], L"-") != 0;
    std::string text;
    for (const wchar_t* p = argv[2]; *p; ++p) text += static_cast<char>(*p);
    const DWORD settle = std::wcstoul(argv[3], nullptr, 10);
    std::wstring commandLine = L"\"" + std::wstring(argv[4]) + L"\"";
    for (int i = 5; i < argc; ++i) commandLine += L" " + std::wstring(argv[i]);
    const int before = watchLog ? Occurrences(argv[1], text) : 0;

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(argv[4], &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return 1;
    ::CloseHandle(process.hThread);
    Search search = {process.dwProcessId, nullptr};
    const DWORD start = ::GetTickCount();
    bool ready = false;
    while (::GetTickCount() - start < 30000 && ::WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
        search.found = nullptr;
        ::EnumWindows(&FindWindowOf, reinterpret_cast<LPARAM>(&search));
        if (search.found && (!watchLog || Occurrences(argv[1], text) > before)) {
            ready = true;
            break;
        }
    }
    if (!ready) {
        ::TerminateProcess(process.hProcess, 1);
        ::CloseHandle(process.hProcess);
        return 1;
    }
    ::Sleep(settle);
    RECT rect = {};
    ::GetWindowRect(search.found, &rect);
    const bool visible = ::IsWindowVisible(search.found) != FALSE;
    LARGE_INTEGER frequency, posted, ended;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&posted);
    ::PostMessageW(search.found, WM_USER + 201, 0, 0);
    DWORD wait = ::WaitForSingleObject(process.hProcess, 30000);
    ::QueryPerformanceCounter(&ended);
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    if (wait != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 1);
    ::CloseHandle(process.hProcess);
    if (wait != WAIT_OBJECT_0) return 1;
    double ms = static_cast<double>(ended.QuadPart - posted.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    std::printf("%.1f %lu %s %ld,%ld,%ld,%ld\n", ms, static_cast<unsigned long>(code), visible ? "visible" : "hidden",
                rect.left, rect.top, rect.right, rect.bottom);
    return 0;
}
