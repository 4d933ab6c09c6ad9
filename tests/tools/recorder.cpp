// Records each start: appends its command line, as UTF-8, to "<its own path>.log"
// and exits 0. Copied under other names it stands in for programs the launcher
// starts (deskGlint, installers). With "/linger" it stays for 60 s first, as a
// running program of that name.
#include <windows.h>

#include <cwchar>
#include <string>

int wmain() {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring log = std::wstring(self) + L".log";
    const wchar_t* commandLine = ::GetCommandLineW();
    int n = ::WideCharToMultiByte(CP_UTF8, 0, commandLine, -1, nullptr, 0, nullptr, nullptr);
    std::string line(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, commandLine, -1, &line[0], n, nullptr, nullptr);
    line += "\n";
    HANDLE h = ::CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    ::WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::CloseHandle(h);
    if (wcsstr(commandLine, L"/linger")) ::Sleep(60000);
    return 0;
}
