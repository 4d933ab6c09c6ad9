// Launch settings: read once the login window exists (a report run: at its start); this start's record saved when
// its run is counted.
#include <windows.h>
#include <shellapi.h>

#include <ctime>

#include "app/Addresses.h"
#include "app/GlobalModule.h"
#include "app/RunCount.h"
#include "app/TestHooks.h"
#include "build_config.h"
#include "state/Ini.h"
#include "state/Paths.h"
#include "state/SysUtil.h"

void CGlobalModule::InitSettings() {
    m_nRunCount = 0;
    std::wstring configured = GetIniString(L"Common", L"GameLoginUrl", DefaultLoginUrl(), L"");
    FaultIfAskedAt(L"settings");
    // Only read here: what a start writes is saved when its run is counted, off the
    // path to the first window (a flushed replace can take tens of ms on a slow disk).
    std::wstring installTime = GetIniString(L"Install", L"InstallTime", L"", L"");
    m_strConfiguredLoginUrl = configured;
    m_strInstallTime = installTime;
    // Composed again once the run is counted (CountRun, or the start's saved record).
    m_strLoginUrl = ComposeLoginUrl(configured, installTime.empty() ? NewInstallTime() : installTime, 0);
    m_strVersionCheckUrl = GetIniString(L"Common", L"VersionCheck", DefaultVersionCheckUrl(), L"");
    m_strVersionDownloadUrl = GetIniString(L"Common", L"VersionDownLoad", DefaultVersionDownloadUrl(), L"");
    m_strRefer = GetIniString(L"Common", L"Refer", L"", L"");
    m_strUid = GetIniString(L"Common", L"UID", L"", L"");
    m_nTopMost = GetIniInt(L"Common", L"TopMost", 0, L"");
}

std::wstring NewInstallTime() {
    return FormatLocalTime(L"%Y-%m-%d %H:%M:%S", static_cast<long long>(_time64(nullptr)));
}

RunRecord SaveRunRecord(bool countRun) {
    RunRecord record;
    // Read and written under the lock, in one replace: every start counts, however
    // many start at once, and another launcher may write the install time first.
    CIniUpdate update(L"");
    record.installTime = update.Get(L"Install", L"InstallTime", L"");
    if (record.installTime.empty()) {
        record.installTime = NewInstallTime();
        update.Set(L"Install", L"InstallTime", record.installTime);
    }
    int count = 0;
    if (countRun) {
        std::optional<std::wstring> stored = update.Find(L"Common", L"RunCount");
        count = RunCountAfter(stored.has_value(), stored.value_or(L""));
        update.Set(L"Common", L"RunCount", std::to_wstring(count));
    }
    bool saved = update.Commit();
    // A first run is one only once it is on record: a profile that cannot be written
    // would otherwise announce a first run at every start.
    record.runCount = count == 1 && !saved ? 2 : count;
    return record;
}

void CGlobalModule::ApplyRunRecord(const RunRecord& record) {
    m_nRunCount = record.runCount;
    m_strInstallTime = record.installTime;
    m_strLoginUrl = ComposeLoginUrl(m_strConfiguredLoginUrl, m_strInstallTime, m_nRunCount);
}

void CGlobalModule::CountRun() {
    if (m_nRunCount != 0 || IsSetupSuccRun()) return;
    ApplyRunRecord(SaveRunRecord(true));
}

int CGlobalModule::CountRunOnce() {
    CountRun();
    return m_nRunCount;
}

std::wstring CGlobalModule::GetPayUrl() const { return ComposePayUrl(TARNLET_PAY_SITE, m_strGameServer, m_strUserName); }

void CGlobalModule::LaunchDeskGlint() {
    std::wstring path = GetDataFolder() + L"deskGlint.exe";
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        ::ShellExecuteW(nullptr, nullptr, path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
