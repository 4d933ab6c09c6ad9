// What the global module, which owns the forms, hands each of them when it builds it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

struct LauncherIdentity;
struct LaunchSettings;
class CStatReporter;

struct FormsHost {
    const LauncherIdentity* identity = nullptr;
    LaunchSettings* settings = nullptr;
    CStatReporter* reporter = nullptr;
    // The run number of this start (computed on first use).
    std::function<int()> runCount;
    // Whether a game window exists.
    std::function<bool()> gameOpen;
    // The pay page for the current server and user.
    std::function<std::wstring()> payUrl;
    // The login window.
    std::function<HWND()> loginWindow;
};

