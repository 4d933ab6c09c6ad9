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

// The upgrade's two downloads: one try each, and nothing of a failed one is kept.
DownloadRequest UpgradeRequest(const std::wstring& url, const std::wstring& target, int nameFromUrl, int kind,
                               const ReplyLimits& limits) {
    DownloadRequest request;
    request.url = url;
    request.target = target;
    request.nameFromUrl = nameFromUrl;
    request.kind = kind;
    request.deleteOnFailure = 1;
    request.SetLimits(limits);
    return request;
}

}  // namespace

CUpgrade::CUpgrade(UpgradeHooks hooks) : m_hooks(std::make_shared<const UpgradeHooks>(std::move(hooks))) {}

void CUpgrade::RequestVersionFile() {
    CHttpDownloader* downloader = m_hooks->downloader;
    if (m_bVersionCheckStarted || !downloader || !m_hooks->settings) return;
    if (!downloader->IsStarted()) downloader->Start();
    const std::wstring url = m_hooks->settings->m_strVersionCheckUrl;
    DownloadRequest request = UpgradeRequest(url, EnsureUpgradeFolder(), 1, DL_VERSION_FILE, kTextReply);
    request.onFinished = [hooks = m_hooks, url](const DownloadOutcome& outcome) {
        LogDownloadFinished(DL_VERSION_FILE, outcome.code, url);
        if (outcome.code != DL_OK) {
            DeleteLeftoverUpgrader();
            return;
        }
        const VersionDecision decision = CheckVersionFile(outcome.file);
        if (hooks->decided) hooks->decided(decision);
    };
    downloader->AddRequest(request);
    ::InterlockedExchange(&m_bVersionCheckStarted, 1);
}

void CUpgrade::RequestInstaller(const InstallerOrder& order, std::shared_ptr<CDownloadCancel> cancel) {
    CHttpDownloader* downloader = m_hooks->downloader;
    if (!downloader || !m_hooks->settings) return;
    if (!downloader->IsStarted()) downloader->Start();
    const std::wstring url = m_hooks->settings->m_strVersionDownloadUrl;
    DownloadRequest request = UpgradeRequest(url, GetUpgraderPath(), 0, DL_UPGRADER, kInstallerReply);
    request.cancel = cancel;
    // The worker's copy keeps the last percent handed on, so that each step is told once.
    request.onProgress = [hooks = m_hooks, last = -1](int percent) mutable {
        if (percent <= last) return;
        last = percent;
        if (hooks->progress) hooks->progress(percent);
    };
    request.onFinished = [hooks = m_hooks, url, order, cancel](const DownloadOutcome& outcome) {
        LogDownloadFinished(DL_UPGRADER, outcome.code, url);
        if (cancel && cancel->Cancelled()) {
            // Its file is closed by now; nothing of a cancelled download stays.
            ::DeleteFileW(outcome.file.c_str());
            return;
        }
        int failure = outcome.code;
        if (outcome.code == DL_OK && LaunchUpgrader(outcome.file, order, &failure)) failure = 0;
        if (hooks->installerEnded) hooks->installerEnded(failure);
    };
    downloader->AddRequest(request);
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

VersionDecision CheckVersionFile(const std::wstring& file) {
    std::wstring newText = GetIniString(L"version", L"currentversion", L"", file);
    std::wstring rangeText = GetIniString(L"version", L"upgraderange", L"", file);
    std::wstring sha = GetIniString(L"version", L"installersha256", L"", file);
    std::wstring signature = GetIniString(L"version", L"signature", L"", file);
    const LastUpgradeRecord last = ReadLastUpgrade();

    // Only a version file the maker signed may lead to starting a program, and only
    // one that is not older than a signed file seen before (a replay).
    bool validlySigned = IsVersionFileSigned(TARNLET_UPDATE_PUBKEY, newText, rangeText, sha, signature);
    VersionDecision decision = DecideVersionFile(newText, rangeText, last.version, last.attempts,
                                                 last.highestSigned, validlySigned, LAUNCHER_VERSION);
    decision.installerSha256 = sha;
    LogEvent(VersionCheckText(decision));
    if (decision.highestSignedAfter != last.highestSigned) {
        SetIniString(L"version", L"highestSignedVer", decision.highestSignedAfter, GetLastUpgradeIniPath());
        SetIniString(L"Upgrade", L"HighestSignedVer", decision.highestSignedAfter, L"");
    }
    if (decision.Offered()) return decision;
    DeleteLeftoverUpgrader();
    // The last attempt for this version has failed: the player hears once where to
    // get it instead.
    if (decision.validlySigned && !decision.replay && decision.verdict == UpgradeVerdict::AttemptsUsed &&
        GetIniString(L"version", L"officialSiteShownVer", L"", GetLastUpgradeIniPath()) != newText) {
        SetIniString(L"version", L"officialSiteShownVer", newText, GetLastUpgradeIniPath());
        LogEvent(L"upgrade: " + newText + L" did not install after its last attempt, official site offered");
        decision.officialSiteDue = true;
    }
    return decision;
}

bool LaunchUpgrader(const std::wstring& installer, const InstallerOrder& order, int* failure) {
    int unused = 0;
    int& why = failure ? *failure : unused;
    why = kUpgradeBadInstaller;
    // Held without write or delete sharing from the hash until the process exists, so
    // the checked file is the one that runs.
    win::KernelHandle file(::CreateFileW(installer.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        LogEvent(L"upgrade: installer missing, not started");
        return false;
    }
    std::wstring actual = Sha256HexOfFile(file.Get());
    const std::wstring& expected = order.sha256;
    if (actual.empty() || expected.size() != actual.size() || ::_wcsicmp(actual.c_str(), expected.c_str()) != 0) {
        file.Reset();
        ::DeleteFileW(installer.c_str());
        LogEvent(L"upgrade: installer is not the signed one, deleted, not started");
        return false;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    // Its own quoted path as argv[0]; CreateProcessW may write into the buffer.
    std::wstring commandLine = L"\"" + installer + L"\"";
    // Suspended until its attempt is on record: one that is not would not count
    // against the limit.
    if (!::CreateProcessW(installer.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                          CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED, nullptr, nullptr,
                          &startup, &process)) {
        DWORD error = ::GetLastError();
        file.Reset();
        // Signed, but nothing that runs (a file that is no program gives 193): it goes,
        // and nothing is remembered, so the next start offers the version again.
        ::DeleteFileW(installer.c_str());
        LogEvent(L"upgrade: installer matches the signed hash but did not start (error " + std::to_wstring(error) +
                 L"), deleted");
        why = kUpgradeNotStarted;
        return false;
    }
    win::KernelHandle thread(process.hThread), child(process.hProcess);

    // The version and how many times the installer ran for it, in one write.
    const LastUpgradeRecord last = ReadLastUpgrade();
    const std::wstring& version = order.version;
    int attempt = UpgradeAttemptAfter(last.version, last.attempts, version);
    CIniUpdate record(GetLastUpgradeIniPath());
    record.Set(L"version", L"lastUpgradeAttempts", std::to_wstring(attempt));
    record.Set(L"version", L"lastUpgradeVer", version);
    if (!record.Commit()) {
        ::TerminateProcess(child.Get(), 1);
        ::WaitForSingleObject(child.Get(), 5000);
        file.Reset();
        ::DeleteFileW(installer.c_str());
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
