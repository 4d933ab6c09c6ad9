#include "app/UpgradeFlow.h"

#include <memory>

#include "app/GlobalModule.h"
#include "forms/FormGame.h"
#include "forms/FormProgress.h"
#include "forms/LoginMessages.h"
#include "net/HttpDownloader.h"
#include "net/Upgrade.h"
#include "net/UpgradeTexts.h"

namespace {

enum class UpgradeState { Idle, Downloading, Failed };

// UI thread only.
UpgradeState s_state = UpgradeState::Idle;
std::shared_ptr<CDownloadCancel> s_cancel;

CFormProgress& Progress() {
    static CFormProgress form;
    return form;
}

HWND LoginWindow() { return g_GlobalModule.m_formLogin.GetHwnd(); }

// The login window in front again with the page it kept, unless a game window is
// open, which stays in front.
void ReturnToLogin() {
    Progress().Hide();
    CGlobalModule& m = g_GlobalModule;
    if (m.m_pFormGame && m.m_pFormGame->GetHwnd() && ::IsWindowVisible(m.m_pFormGame->GetHwnd())) {
        ::SetForegroundWindow(m.m_pFormGame->GetHwnd());
        return;
    }
    HWND login = LoginWindow();
    ::SetWindowPos(login, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
    ::ShowWindow(login, SW_SHOWNA);
    ::SetForegroundWindow(login);
    ::RedrawWindow(login, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The progress window's button, and closing it.
void OnProgressButton() {
    if (s_state == UpgradeState::Downloading && s_cancel) {
        // The worker ends the transfer at its next block and deletes the file.
        s_cancel->Cancel();
    }
    s_state = UpgradeState::Idle;
    ReturnToLogin();
}

void BeginUpgrade() {
    if (s_state != UpgradeState::Idle) return;
    s_state = UpgradeState::Downloading;
    s_cancel = std::make_shared<CDownloadCancel>();
    ::ShowWindow(LoginWindow(), SW_HIDE);
    CFormProgress& progress = Progress();
    progress.m_pfnButton = &OnProgressButton;
    // Without its window the download still runs, as it did before there was one.
    if (progress.Init()) progress.ShowDownloading(g_GlobalModule.m_strLatestVersion);
    RequestUpgrader(s_cancel);
}

}  // namespace

void OnUpgradeOfferAccepted(const std::wstring&, const std::wstring& installerSha256) {
    g_GlobalModule.m_strInstallerSha256 = installerSha256;
    ::PostMessageW(LoginWindow(), WM_UPGRADEBEGIN, 0, 0);
}

void OnUpgradeProgress(int percent) {
    ::PostMessageW(LoginWindow(), WM_UPGRADEPROGRESS, static_cast<WPARAM>(percent), 0);
}

void OnUpgradeFailed(int code) { ::PostMessageW(LoginWindow(), WM_UPGRADEFAILED, static_cast<WPARAM>(code), 0); }

void OnInstallerStarted() { ::PostMessageW(LoginWindow(), WM_CLOSELAUNCHER, 0, 0); }

HWND ShownUpgradeWindow() { return Progress().IsShown() ? Progress().GetHwnd() : nullptr; }

bool UpgradeWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    CFormProgress& progress = Progress();
    if (hWnd && hWnd == progress.GetHwnd()) {
        result = progress.WindowProc(hWnd, message, wParam, lParam);
        return true;
    }
    if (!hWnd || hWnd != LoginWindow()) return false;
    result = 0;
    switch (message) {
    case WM_UPGRADEBEGIN:
        BeginUpgrade();
        return true;
    case WM_UPGRADEPROGRESS:
        if (s_state == UpgradeState::Downloading) progress.SetPercent(static_cast<int>(wParam));
        return true;
    case WM_UPGRADEFAILED:
        if (s_state != UpgradeState::Downloading) return true;
        s_state = UpgradeState::Failed;
        if (progress.GetHwnd()) {
            int code = static_cast<int>(wParam);
            progress.ShowFailure(UpgradeFailedText(g_GlobalModule.m_strLatestVersion, code), UpgradeFailureReason(code));
        } else {
            s_state = UpgradeState::Idle;
            ReturnToLogin();
        }
        return true;
    case WM_DESTROY:
        // The launcher ends: the progress window goes with the login window.
        if (progress.GetHwnd()) ::DestroyWindow(progress.GetHwnd());
        return false;
    default:
        return false;
    }
}
