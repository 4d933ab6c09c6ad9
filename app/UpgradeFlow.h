// The upgrade as the player follows it, decided here on the UI thread: the version
// check once the login page is in view, the offer in the login window's box, the
// progress window in its place while the installer downloads, and the launcher's end
// once the installer runs; cancel and a failure lead back to the login window. The
// worker's side (net/Upgrade.h) only posts its news here.
#pragma once

#include <windows.h>

#include <string>

struct VersionDecision;

// UI side: the login page has come into view; the version file is fetched once.
void StartVersionCheck();

// Worker side: the upgrade's hooks (net/Upgrade.h). Each posts its news to the UI
// thread, where it is taken only while the login window it concerns still exists.
void OnVersionDecided(const VersionDecision& decision);
void OnUpgradeProgress(int percent);
void OnInstallerEnded(int code);

// UI side, at a normal start: the installer ended early with `code` (a kUpgrade* code
// of its switch, 0 for none) and started this launcher again; the failure window
// says why and leads to the login window.
void ShowInstallerFailure(int code);

// UI side, a handler of the window class (app/MainWindow.h): the progress window's
// messages, and its end with the login window's.
bool UpgradeWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
// The progress window while it is shown, else null.
HWND ShownUpgradeWindow();
