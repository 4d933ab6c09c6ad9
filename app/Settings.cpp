// Launch settings: read once during static construction.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <climits>
#include <ctime>

#include "app/Addresses.h"
#include "app/GlobalModule.h"
#include "build_config.h"
#include "state/Ini.h"
#include "state/Paths.h"
#include "state/SysUtil.h"

void CGlobalModule::InitSettings() {
    m_nRunCount = 0;
    std::wstring configured = GetIniString(L"Common", L"GameLoginUrl", DefaultLoginUrl(), L"");
    std::wstring installTime = GetIniString(L"Install", L"InstallTime", L"", L"");
    if (installTime.empty()) {
        installTime = FormatLocalTime(L"%Y-%m-%d %H:%M:%S", static_cast<long long>(_time64(nullptr)));
        SetIniString(L"Install", L"InstallTime", installTime, L"");
    }
    m_strLoginUrl = ComposeLoginUrl(configured, installTime, GetRunCount());
    m_strVersionCheckUrl = GetIniString(L"Common", L"VersionCheck", DefaultVersionCheckUrl(), L"");
    m_strVersionDownloadUrl = GetIniString(L"Common", L"VersionDownLoad", DefaultVersionDownloadUrl(), L"");
    m_strRefer = GetIniString(L"Common", L"Refer", L"", L"");
    m_strUid = GetIniString(L"Common", L"UID", L"", L"");
    m_nTopMost = GetIniInt(L"Common", L"TopMost", 0, L"");
}

int CGlobalModule::GetRunCount() {
    if (m_nRunCount != 0) return m_nRunCount;
    if (IsSetupSuccRun()) return m_nRunCount;
    int stored = GetIniInt(L"Common", L"RunCount", 0, L"");
    // A damaged counter starts again rather than overflowing.
    m_nRunCount = stored < 0 ? 1 : stored == INT_MAX ? INT_MAX : stored + 1;
    SetIniString(L"Common", L"RunCount", std::to_wstring(m_nRunCount), L"");
    return m_nRunCount;
}

std::wstring CGlobalModule::GetPayUrl() const { return ComposePayUrl(TARNLET_PAY_SITE, m_strGameServer, m_strUserName); }

void CGlobalModule::LaunchDeskGlint() {
    std::wstring path = GetDataFolder() + L"deskGlint.exe";
    if (::PathFileExistsW(path.c_str()))
        ::ShellExecuteW(nullptr, nullptr, path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
