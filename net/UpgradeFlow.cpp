#include "net/UpgradeFlow.h"

#include "app/GlobalModule.h"
#include "app/MainWindow.h"
#include "forms/FormGame.h"
#include "forms/FormProgress.h"
#include "net/HttpDownloader.h"
#include "net/Upgrade.h"
#include "net/UpgradeLog.h"
#include "net/UpgradeTexts.h"

namespace {

enum class UpgradeState { Idle, Downloading, Failed };

// UI thread only.
UpgradeState s_state = UpgradeState::Idle;
std::shared_ptr<CDownloadCancel> s_cancel;
// Worker side: the last percent posted, so the window gets each step once.
volatile LONG s_lastPercent = -1;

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
    ::InterlockedExchange(&s_lastPercent, -1);
    ::ShowWindow(LoginWindow(), SW_HIDE);
    CFormProgress& progress = Progress();
    progress.m_pfnButton = &OnProgressButton;
    // Without its window the download still runs, as it did before there was one.
    if (progress.Init()) progress.ShowDownloading(g_GlobalModule.m_strLatestVersion);
    RequestUpgrader(&g_GlobalModule);
}

}  // namespace

void AcceptUpgradeOffer() { ::PostMessageW(LoginWindow(), WM_UPGRADEBEGIN, 0, 0); }

std::shared_ptr<CDownloadCancel> UpgraderCancel() { return s_cancel; }

int OnUpgraderEvent(int event, int value, intptr_t extra) {
    HWND login = LoginWindow();
    if (event == DL_EVENT_PROGRESS) {
        LONG percent = static_cast<LONG>(extra);
        if (percent > s_lastPercent) {
            ::InterlockedExchange(&s_lastPercent, percent);
            ::PostMessageW(login, WM_UPGRADEPROGRESS, static_cast<WPARAM>(percent), 0);
        }
        return 0;
    }
    if (event != DL_EVENT_FINISHED || !extra) return 0;
    const DownloadRequest& request = *reinterpret_cast<const DownloadRequest*>(extra);
    if (request.IsCancelled()) {
        // Its file is closed by now; nothing of a cancelled download stays.
        ::DeleteFileW(request.target.c_str());
        return 0;
    }
    if (value != DL_OK) {
        ::PostMessageW(login, WM_UPGRADEFAILED, static_cast<WPARAM>(value), 0);
        return 0;
    }
    int failure = 0;
    if (!LaunchUpgrader(request, &failure)) {
        ::PostMessageW(login, WM_UPGRADEFAILED, static_cast<WPARAM>(failure), 0);
        return 0;
    }
    ::PostMessageW(login, WM_CLOSELAUNCHER, 0, 0);
    return 0;
}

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
