// The upgrade the player can follow: after the offer, the progress window takes the
// login window's place while the installer downloads; cancel and a failure lead back
// to the login window. The worker's side only posts tasks to the UI thread.
#pragma once

#include <windows.h>

#include <string>

// Worker side: the upgrade's hooks (net/Upgrade.h).
void OnUpgradeOfferAccepted(const std::wstring& version, const std::wstring& installerSha256);
void OnUpgradeProgress(int percent);
void OnUpgradeFailed(int code);
void OnInstallerStarted();
void OnOfficialSiteOffer(const std::wstring& version);

// UI side, at a normal start: the installer ended early with `code` (a kUpgrade* code
// of its switch, 0 for none) and started this launcher again; the failure window
// says why and leads to the login window.
void ShowInstallerFailure(int code);

// UI side, a handler of the window class (app/MainWindow.h): the progress window's
// messages, and its end with the login window's.
bool UpgradeWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
// The progress window while it is shown, else null.
HWND ShownUpgradeWindow();
