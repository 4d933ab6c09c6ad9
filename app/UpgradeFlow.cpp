#include "app/UpgradeFlow.h"

#include <memory>

#include "app/GlobalModule.h"
#include "build_config.h"
#include "forms/FormGame.h"
#include "forms/FormProgress.h"
#include "forms/LoginMessages.h"
#include "net/HttpDownloader.h"
#include "net/Upgrade.h"
#include "net/UpgradeTexts.h"
#include "net/VersionRules.h"
#include "state/Log.h"
#include "state/SysUtil.h"
#include "win/UiTask.h"

namespace {

enum class UpgradeState { Idle, Downloading, Failed, OfficialSite };

// UI thread only.
UpgradeState s_state = UpgradeState::Idle;
std::shared_ptr<CDownloadCancel> s_cancel;

CFormProgress& Progress() {
    static CFormProgress form(g_pGlobalModule->m_formsHost);
    return form;
}

HWND LoginWindow() { return g_pGlobalModule->m_formLogin.GetHwnd(); }

// The login window in front again with the page it kept, unless a game window is
// open, which stays in front.
void ReturnToLogin() {
    Progress().Hide();
    CGlobalModule& m = *g_pGlobalModule;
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

void BeginUpgrade(const InstallerOrder& order) {
    // A failure shown at the start (the installer's) gives way to the new attempt.
    if (s_state == UpgradeState::Downloading) return;
    s_state = UpgradeState::Downloading;
    s_cancel = std::make_shared<CDownloadCancel>();
    ::ShowWindow(LoginWindow(), SW_HIDE);
    CFormProgress& progress = Progress();
    progress.m_pfnButton = &OnProgressButton;
    progress.m_pfnDetail = nullptr;
    // Without its window the download still runs, as it did before there was one.
    if (progress.Init()) progress.ShowDownloading(order.version);
    g_pGlobalModule->m_upgrade.RequestInstaller(order, s_cancel);
}

void ShowProgress(int percent) {
    if (s_state == UpgradeState::Downloading) Progress().SetPercent(percent);
}

void ShowFailure(int code) {
    if (s_state != UpgradeState::Downloading) return;
    s_state = UpgradeState::Failed;
    CFormProgress& progress = Progress();
    if (progress.GetHwnd()) {
        progress.ShowFailure(UpgradeFailedText(g_pGlobalModule->m_strLatestVersion, code), UpgradeFailureReason(code));
    } else {
        s_state = UpgradeState::Idle;
        ReturnToLogin();
    }
}

// The failure window at once, whatever the login window is doing.
void ShowFailureNow(const std::wstring& headline, const std::wstring& reason) {
    CFormProgress& progress = Progress();
    progress.m_pfnButton = &OnProgressButton;
    progress.m_pfnDetail = nullptr;
    if (!progress.Init()) {
        s_state = UpgradeState::Idle;
        return;
    }
    progress.ShowFailure(headline, reason);
    progress.Show(SW_SHOWNORMAL);
    ::SetForegroundWindow(progress.GetHwnd());
    ::RedrawWindow(progress.GetHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void OpenOfficialSite() {
    OpenInInternetExplorer(TARNLET_OFFICIAL_URL);
    LogEvent(L"upgrade: official site opened");
}

void ShowOfficialSite(const std::wstring& version) {
    // An upgrade the player follows now keeps its window.
    if (s_state == UpgradeState::Downloading) return;
    s_state = UpgradeState::OfficialSite;
    ShowFailureNow(UpgradeOfficialSiteHeadline(version), UpgradeOfficialSiteText());
    Progress().m_pfnDetail = &OpenOfficialSite;
}

// The version file's verdict, on the UI thread: the newest version is on record, and
// an upgrade that is offered and taken begins.
void TakeDecision(const VersionDecision& decision) {
    g_pGlobalModule->m_strLatestVersion = decision.currentVersion;
    if (decision.officialSiteDue) ShowOfficialSite(decision.currentVersion);
    if (!decision.Offered() || s_state == UpgradeState::Downloading) return;
    // The box closed in any way is consent; a launcher that ended meanwhile goes on ending.
    if (!g_pGlobalModule->m_formLogin.OfferUpgrade(decision.currentVersion)) return;
    BeginUpgrade({decision.currentVersion, decision.installerSha256});
}

// From the worker: `step` runs on the UI thread while the login window it concerns is
// still there; the launcher that ends takes no more steps of the upgrade.
void PostWhileLoginLives(std::function<void()> step) {
    HWND login = LoginWindow();
    if (!login) return;
    win::uitask::Post([login, step = std::move(step)] {
        if (::IsWindow(login)) step();
    });
}

}  // namespace

void StartVersionCheck() { g_pGlobalModule->m_upgrade.RequestVersionFile(); }

void OnVersionDecided(const VersionDecision& decision) {
    PostWhileLoginLives([decision] { TakeDecision(decision); });
}

void OnUpgradeProgress(int percent) {
    PostWhileLoginLives([percent] { ShowProgress(percent); });
}

void OnInstallerEnded(int code) {
    // The installer runs: the launcher ends.
    if (code == 0) {
        ::PostMessageW(LoginWindow(), WM_CLOSELAUNCHER, 0, 0);
        return;
    }
    PostWhileLoginLives([code] { ShowFailure(code); });
}

void ShowInstallerFailure(int code) {
    if (!code || s_state != UpgradeState::Idle) return;
    const std::wstring version = ReadLastUpgrade().version;
    LogEvent(L"upgrade: the installer of " + version + L" ended early and started this launcher again (" +
             UpgradeFailureReason(code) + L")");
    // No room on the disk is no fault of the new version.
    if (code == kUpgradeNoSpace) ForgetLastAttempt();
    s_state = UpgradeState::Failed;
    ShowFailureNow(UpgradeFailedText(version, code), UpgradeFailureReason(code));
}

HWND ShownUpgradeWindow() { return Progress().IsShown() ? Progress().GetHwnd() : nullptr; }

bool UpgradeWindowProc(HWND hWnd, UINT message, WPARAM, LPARAM, LRESULT&) {
    CFormProgress& progress = Progress();
    // The login window comes into view once its page has loaded (or failed): a
    // failure shown at the start stays in front of it.
    if (hWnd && hWnd == LoginWindow() && message == WM_WINDOWPOSCHANGED && progress.IsShown() &&
        (s_state == UpgradeState::Failed || s_state == UpgradeState::OfficialSite)) {
        HWND shown = progress.GetHwnd();
        win::uitask::Post([shown] {
            if (!::IsWindowVisible(shown)) return;
            ::SetWindowPos(shown, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            ::SetForegroundWindow(shown);
        });
    }
    // The launcher ends: the progress window goes with the login window.
    if (hWnd && hWnd == LoginWindow() && message == WM_DESTROY && progress.GetHwnd())
        ::DestroyWindow(progress.GetHwnd());
    return false;
}
