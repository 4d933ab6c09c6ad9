// Launch settings: read once during static construction.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <ctime>

#include "app/Addresses.h"
#include "app/GlobalModule.h"
#include "app/RunCount.h"
#include "build_config.h"
#include "state/Ini.h"
#include "state/Paths.h"
#include "state/SysUtil.h"

void CGlobalModule::InitSettings() {
    m_nRunCount = 0;
    std::wstring configured = GetIniString(L"Common", L"GameLoginUrl", DefaultLoginUrl(), L"");
    std::wstring installTime = GetIniString(L"Install", L"InstallTime", L"", L"");
    if (installTime.empty()) {
        // Another launcher starting at the same moment may write it first.
        CIniUpdate update(L"");
        installTime = update.Get(L"Install", L"InstallTime", L"");
        if (installTime.empty()) {
            installTime = FormatLocalTime(L"%Y-%m-%d %H:%M:%S", static_cast<long long>(_time64(nullptr)));
            update.Set(L"Install", L"InstallTime", installTime);
            update.Commit();
        }
    }
    // The run is counted later, by the launcher that goes on (CountRun).
    m_strConfiguredLoginUrl = configured;
    m_strInstallTime = installTime;
    m_strLoginUrl = ComposeLoginUrl(configured, installTime, 0);
    m_strVersionCheckUrl = GetIniString(L"Common", L"VersionCheck", DefaultVersionCheckUrl(), L"");
    m_strVersionDownloadUrl = GetIniString(L"Common", L"VersionDownLoad", DefaultVersionDownloadUrl(), L"");
    m_strRefer = GetIniString(L"Common", L"Refer", L"", L"");
    m_strUid = GetIniString(L"Common", L"UID", L"", L"");
    m_nTopMost = GetIniInt(L"Common", L"TopMost", 0, L"");
}

void CGlobalModule::CountRun() { m_strLoginUrl = ComposeLoginUrl(m_strConfiguredLoginUrl, m_strInstallTime, CountRunOnce()); }

int CGlobalModule::CountRunOnce() {
    if (m_nRunCount != 0) return m_nRunCount;
    if (IsSetupSuccRun()) return m_nRunCount;
    // Read and written under the lock: every start counts, however many start at once.
    CIniUpdate update(L"");
    std::optional<std::wstring> stored = update.Find(L"Common", L"RunCount");
    int count = RunCountAfter(stored.has_value(), stored.value_or(L""));
    update.Set(L"Common", L"RunCount", std::to_wstring(count));
    bool saved = update.Commit();
    // A first run is one only once it is on record: a profile that cannot be written
    // would otherwise announce a first run at every start.
    m_nRunCount = count == 1 && !saved ? 2 : count;
    return m_nRunCount;
}

std::wstring CGlobalModule::GetPayUrl() const { return ComposePayUrl(TARNLET_PAY_SITE, m_strGameServer, m_strUserName); }

void CGlobalModule::LaunchDeskGlint() {
    std::wstring path = GetDataFolder() + L"deskGlint.exe";
    if (::PathFileExistsW(path.c_str()))
        ::ShellExecuteW(nullptr, nullptr, path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
