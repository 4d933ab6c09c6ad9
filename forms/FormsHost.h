// What the global module, which owns the forms, hands each of them when it builds it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

class CFormGame;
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
    // The login page has first come into view: the version check may start.
    std::function<void()> checkVersion;
    // A game window is being destroyed (its WM_DESTROY); its form lives on until its
    // own end.
    std::function<void(CFormGame& form)> gameClosed;
    // The login window is being destroyed: the launcher ends.
    std::function<void()> loginClosing;
};

