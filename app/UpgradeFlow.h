// The upgrade the player can follow: after the offer, the progress window takes the
// login window's place while the installer downloads; cancel and a failure lead back
// to the login window. The worker's side only posts messages to the login window.
#pragma once

#include <windows.h>

#include <string>

// Posted to the login window by the worker's side of the upgrade.
constexpr UINT WM_UPGRADEBEGIN = WM_USER + 220;     // the offer was taken
constexpr UINT WM_UPGRADEPROGRESS = WM_USER + 221;  // wParam: percent
constexpr UINT WM_UPGRADEFAILED = WM_USER + 222;    // wParam: a DL_ERR_* or a kUpgrade* code

// Worker side: the upgrade's hooks (net/Upgrade.h).
void OnUpgradeOfferAccepted(const std::wstring& version, const std::wstring& installerSha256);
void OnUpgradeProgress(int percent);
void OnUpgradeFailed(int code);
void OnInstallerStarted();

// UI side, from MainWndProc: the progress window's messages and the upgrade's
// messages to the login window; true when handled, with the result.
bool UpgradeWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
// The progress window while it is shown, else null.
HWND ShownUpgradeWindow();
