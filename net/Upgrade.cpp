#include "net/Upgrade.h"

#include <windows.h>

#include <cwchar>

#include "build_config.h"
#include "net/DownloadLimit.h"
#include "net/Signature.h"
#include "net/UpgradeLog.h"
#include "net/UpgradeTexts.h"
#include "net/VersionRules.h"
#include "state/Brand.h"
#include "state/Ini.h"
#include "state/LaunchSettings.h"
#include "state/Log.h"
#include "state/Paths.h"
#include "state/StringUtil.h"
#include "win/Handles.h"

namespace {

UpgradeContext& Context() {
    // Built on first use: the global module's constructor sets it during static
    // construction, in whatever order the files' statics come.
    static UpgradeContext context;
    return context;
}

}  // namespace

static volatile LONG s_bVersionCheckStarted = 0;
// The last percent handed on, so that each step is told once.
static volatile LONG s_lastPercent = -1;

void ResetVersionCheckForTesting() { ::InterlockedExchange(&s_bVersionCheckStarted, 0); }

void StartUpgrade(const UpgradeContext& context) { Context() = context; }

namespace {

// The upgrade's two downloads: one try each, and nothing of a failed one is kept.
void FillUpgradeRequest(DownloadRequest& request, const UpgradeContext& c, const std::wstring& url,
                        const std::wstring& target, int nameFromUrl, int kind, const ReplyLimits& limits) {
    request.url = url;
    request.target = target;
    request.nameFromUrl = nameFromUrl;
    request.uniqueNameFromUrl = 0;
    request.retries = 0;
    request.callback = &OnDownloadComplete;
    request.userData = c.userData;
    request.kind = kind;
    request.deleteOnFailure = 1;
    request.SetLimits(limits);
}

}  // namespace

void RequestVersionFile() {
    const UpgradeContext& c = Context();
    CHttpDownloader* downloader = c.downloader;
    if (s_bVersionCheckStarted || !downloader) return;
    if (!downloader->IsStarted()) downloader->Start();
    DownloadRequest request;
    FillUpgradeRequest(request, c, c.settings->m_strVersionCheckUrl, EnsureUpgradeFolder(), 1, DL_VERSION_FILE,
                       kTextReply);
    downloader->AddRequest(request);
    ::InterlockedExchange(&s_bVersionCheckStarted, 1);
}

int OnDownloadComplete(void* userData, int kind, int event, int value, intptr_t extra) {
    LogDownloadFinished(kind, event, value, reinterpret_cast<const DownloadRequest*>(extra));
    // The installer download's progress and end are followed by the progress window.
    if (kind == DL_UPGRADER) return OnUpgraderEvent(event, value, extra);
    if (event != DL_EVENT_FINISHED || !extra) return 0;
    const DownloadRequest& request = *reinterpret_cast<const DownloadRequest*>(extra);
    switch (kind) {
    case DL_VERSION_FILE:
        if (value == DL_OK) CheckVersionFile(request);
        else DeleteLeftoverUpgrader();
        break;
    case DL_PUBLIC_ADDRESS:
    case DL_INSTALL_REPORT:
    case DL_UNINSTALL_REPORT:
    case DL_ACTIVE_REPORT:
        if (Context().otherDownloadFinished) Context().otherDownloadFinished(kind, value, request);
        break;
    default:
        break;
    }
    return 0;
}

int OnUpgraderEvent(int event, int value, intptr_t extra) {
    const UpgradeContext& c = Context();
    if (event == DL_EVENT_PROGRESS) {
        LONG percent = static_cast<LONG>(extra);
        if (percent > s_lastPercent) {
            ::InterlockedExchange(&s_lastPercent, percent);
            if (c.upgradeProgress) c.upgradeProgress(static_cast<int>(percent));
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
    int failure = value;
    if (value == DL_OK && LaunchUpgrader(request, &failure)) {
        if (c.installerStarted) c.installerStarted();
        return 0;
    }
    if (c.upgradeFailed) c.upgradeFailed(failure);
    return 0;
}

bool IsVersionFileSigned(const std::wstring& publicKey, const std::wstring& currentVersion,
                         const std::wstring& upgradeRange, const std::wstring& installerSha256,
                         const std::wstring& signature) {
    if (publicKey.empty() || installerSha256.size() != 64 || signature.empty()) return false;
    return VerifyP256Signature(publicKey, SignedVersionText(currentVersion, upgradeRange, installerSha256), signature);
}

LastUpgradeRecord ReadLastUpgrade() {
    const std::wstring ini = GetLastUpgradeIniPath();
    LastUpgradeRecord record;
    record.version = GetIniString(L"version", L"lastUpgradeVer", L"", ini);
    // Written by launchers that started the installer only once for a version.
    record.attempts = GetIniInt(L"version", L"lastUpgradeAttempts", 1, ini);
    if (record.attempts < 1) record.attempts = 1;
    // Also in the settings file, which outlives the upgrade folder (the uninstaller
    // deletes that): the higher of the two counts.
    record.highestSigned = HighestSignedAfter(GetIniString(L"version", L"highestSignedVer", L"", ini),
                                              GetIniString(L"Upgrade", L"HighestSignedVer", L"", L""), true);
    return record;
}

void ForgetLastAttempt() {
    CIniUpdate update(GetLastUpgradeIniPath());
    const std::wstring version = update.Get(L"version", L"lastUpgradeVer", L"");
    if (version.empty()) return;
    int attempts = ParseInt(update.Get(L"version", L"lastUpgradeAttempts", L"1"));
    if (attempts > 1) update.Set(L"version", L"lastUpgradeAttempts", std::to_wstring(attempts - 1));
    else update.Set(L"version", L"lastUpgradeVer", L"");
    if (update.Commit()) LogEvent(L"upgrade: the attempt for " + version + L" does not count");
    else LogEvent(L"upgrade: the attempt for " + version + L" could not be taken back");
}

void DeleteLeftoverUpgrader() {
    // What a killed run left: this run fetches no installer, so none is in use here.
    if (::DeleteFileW(GetUpgraderPath().c_str())) LogEvent(L"upgrade: a leftover installer download deleted");
}

void CheckVersionFile(const DownloadRequest& request) {
    std::wstring newText = GetIniString(L"version", L"currentversion", L"", request.target);
    std::wstring rangeText = GetIniString(L"version", L"upgraderange", L"", request.target);
    std::wstring sha = GetIniString(L"version", L"installersha256", L"", request.target);
    std::wstring signature = GetIniString(L"version", L"signature", L"", request.target);
    const LastUpgradeRecord last = ReadLastUpgrade();
    const UpgradeContext& c = Context();
    if (c.versionFound) c.versionFound(newText);

    // Only a version file the maker signed may lead to starting a program, and only
    // one that is not older than a signed file seen before (a replay).
    bool validlySigned = IsVersionFileSigned(TARNLET_UPDATE_PUBKEY, newText, rangeText, sha, signature);
    const VersionDecision decision = DecideVersionFile(newText, rangeText, last.version, last.attempts,
                                                       last.highestSigned, validlySigned, LAUNCHER_VERSION);
    LogEvent(VersionCheckText(decision));
    if (decision.highestSignedAfter != last.highestSigned) {
        SetIniString(L"version", L"highestSignedVer", decision.highestSignedAfter, GetLastUpgradeIniPath());
        SetIniString(L"Upgrade", L"HighestSignedVer", decision.highestSignedAfter, L"");
    }
    if (!decision.Offered()) {
        DeleteLeftoverUpgrader();
        // The last attempt for this version has failed: the player hears once where
        // to get it instead.
        if (decision.validlySigned && !decision.replay && decision.verdict == UpgradeVerdict::AttemptsUsed &&
            GetIniString(L"version", L"officialSiteShownVer", L"", GetLastUpgradeIniPath()) != newText) {
            SetIniString(L"version", L"officialSiteShownVer", newText, GetLastUpgradeIniPath());
            LogEvent(L"upgrade: " + newText + L" did not install after its last attempt, official site offered");
            if (c.officialSiteOffer) c.officialSiteOffer(newText);
        }
        return;
    }

    wchar_t message[512];
    std::swprintf(message, 512, L"检测到最新版本[%ls]，确认更新！", newText.c_str());
    HWND owner = c.ownerWindow ? c.ownerWindow() : nullptr;
    ::MessageBoxW(owner, message, L"升级提醒", MB_OK);
    // The login window hides and the progress window takes its place, on the UI thread.
    if (c.offerAccepted) c.offerAccepted(newText, sha);
}

void RequestUpgrader(std::shared_ptr<CDownloadCancel> cancel) {
    const UpgradeContext& c = Context();
    CHttpDownloader* downloader = c.downloader;
    if (!downloader) return;
    if (!downloader->IsStarted()) downloader->Start();
    ::InterlockedExchange(&s_lastPercent, -1);
    DownloadRequest request;
    FillUpgradeRequest(request, c, c.settings->m_strVersionDownloadUrl, GetUpgraderPath(), 0, DL_UPGRADER,
                       kInstallerReply);
    request.cancel = std::move(cancel);
    downloader->AddRequest(request);
}

bool LaunchUpgrader(const DownloadRequest& request, int* failure) {
    int unused = 0;
    int& why = failure ? *failure : unused;
    why = kUpgradeBadInstaller;
    const LaunchSettings* settings = Context().settings;
    if (!settings) return false;
    // Held without write or delete sharing from the hash until the process exists, so
    // the checked file is the one that runs.
    win::KernelHandle file(::CreateFileW(request.target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        LogEvent(L"upgrade: installer missing, not started");
        return false;
    }
    std::wstring actual = Sha256HexOfFile(file.Get());
    const std::wstring& expected = settings->m_strInstallerSha256;
    if (actual.empty() || expected.size() != actual.size() || ::_wcsicmp(actual.c_str(), expected.c_str()) != 0) {
        file.Reset();
        ::DeleteFileW(request.target.c_str());
        LogEvent(L"upgrade: installer is not the signed one, deleted, not started");
        return false;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    // Its own quoted path as argv[0]; CreateProcessW may write into the buffer.
    std::wstring commandLine = L"\"" + request.target + L"\"";
    // Suspended until its attempt is on record: one that is not would not count
    // against the limit.
    if (!::CreateProcessW(request.target.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                          CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED, nullptr, nullptr,
                          &startup, &process)) {
        DWORD error = ::GetLastError();
        file.Reset();
        // Signed, but nothing that runs (a file that is no program gives 193): it goes,
        // and nothing is remembered, so the next start offers the version again.
        ::DeleteFileW(request.target.c_str());
        LogEvent(L"upgrade: installer matches the signed hash but did not start (error " + std::to_wstring(error) +
                 L"), deleted");
        why = kUpgradeNotStarted;
        return false;
    }
    win::KernelHandle thread(process.hThread), child(process.hProcess);

    // The version and how many times the installer ran for it, in one write.
    const LastUpgradeRecord last = ReadLastUpgrade();
    const std::wstring& version = settings->m_strLatestVersion;
    int attempt = UpgradeAttemptAfter(last.version, last.attempts, version);
    CIniUpdate record(GetLastUpgradeIniPath());
    record.Set(L"version", L"lastUpgradeAttempts", std::to_wstring(attempt));
    record.Set(L"version", L"lastUpgradeVer", version);
    if (!record.Commit()) {
        ::TerminateProcess(child.Get(), 1);
        ::WaitForSingleObject(child.Get(), 5000);
        file.Reset();
        ::DeleteFileW(request.target.c_str());
        LogEvent(L"upgrade: the attempt could not be saved in LastUpgrade.ini, installer not started, deleted");
        why = kUpgradeNotSaved;
        return false;
    }
    ::ResumeThread(thread.Get());
    file.Reset();
    LogEvent(L"upgrade: installer matches the signed hash, started, attempt " + std::to_wstring(attempt) + L" of " +
             std::to_wstring(kMaxUpgradeAttempts));
    why = 0;
    return true;
}
