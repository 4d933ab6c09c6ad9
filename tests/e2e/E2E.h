// What the end-to-end tests know of the launcher from outside its code: where it is,
// its window class and messages, and how long its steps may take.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "driver/Driver.h"
#include "support/Process.h"
#include "support/Profile.h"

namespace e2e {

// Every top-level window of the launcher has this class.
const wchar_t kClass[] = L"QuoviTarnlet";
// How long one step may take: a window shown, a page in view, a clean close.
const DWORD kTimeout = 15000;
// A whole run with its reports, an install or a crash with its dump.
const DWORD kLongTimeout = 30000;
// The launcher's own messages to its windows.
const UINT WM_ENTERGAME = WM_USER + 200;
const UINT WM_CLOSELAUNCHER = WM_USER + 201;

inline std::wstring LauncherPath() { return testing_support::ProgramFolder() + L"QuoviTarnlet.exe"; }

// The launcher's folders as a first run leaves them, for a settings file written
// before it starts.
inline void MakeDataFolder() {
    ::CreateDirectoryW((testing_support::AppDataFolder() + L"Quovi").c_str(), nullptr);
    ::CreateDirectoryW(testing_support::DataFolder().c_str(), nullptr);
}

// Where the login window (1024 x 651) stands when it is centred on the work area.
inline POINT LoginCentred() {
    RECT work = driver::WorkArea();
    return {(work.right - 1024) / 2, (work.bottom - 651) / 2};
}

// ASCII text (addresses, paths) as the stand-in's journal and the log write it.
inline std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// "left,top,right,bottom", for a failure's message.
inline std::string RectText(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Today's local date as the log and the reports write it.
inline std::string Today() {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    char text[16];
    std::snprintf(text, sizeof(text), "%04u-%02u-%02u", t.wYear, t.wMonth, t.wDay);
    return text;
}

}  // namespace e2e
