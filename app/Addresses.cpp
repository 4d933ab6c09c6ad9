/*
 * Builds the launcher's web addresses by joining the build's site constants with fixed paths and
 * the query values handed in.
 */
#include "app/Addresses.h"

#include "build_config.h"
#include "state/Brand.h"
#include "state/StringUtil.h"

std::wstring DefaultLoginUrl() {
    return std::wstring(TARNLET_GAME_SITE) + L"/game/index.php?uid=orv&refer=quovinetcom&regtimes=1&showlogintype=3";
}

std::wstring DefaultVersionCheckUrl() { return std::wstring(TARNLET_DOWNLOAD_SITE) + L"/Quovi/orv/official/app.ini"; }

std::wstring DefaultVersionDownloadUrl() {
    return std::wstring(TARNLET_DOWNLOAD_SITE) + L"/Quovi/orv/official/Setup_Quoviorv.exe";
}

std::wstring ComposeLoginUrl(std::wstring url, const std::wstring& installTime, int runCount) {
    // The default address already has a query, so it gains "&version=2000"; one without a "?"
    // starts its query here.
    url += url.find(L'?') == std::wstring::npos ? L"?version=" : L"&version=";
    url += std::to_wstring(LAUNCHER_VERSION);
    url += L"&installtime=";
    // "2024-05-01 10:20:30" becomes "20240501"; a text under ten characters is taken whole, and an
    // empty one leaves the value empty.
    url += ReplaceAll(installTime.substr(0, 10), L"-", L"");
    if (runCount > 1) url = RemoveAllNested(url, L"&regtimes=1");
    return url;
}

std::wstring ComposePayUrl(const std::wstring& paySite, const std::wstring& gameServer, const std::wstring& userName) {
    return paySite + L"/select.php?gamename=orv&gameserver=" + PercentEncode(gameServer) +
           L"&username=" + PercentEncode(userName);
}
