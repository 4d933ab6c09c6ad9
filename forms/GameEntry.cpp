#include "forms/GameEntry.h"

#include "browser/NavigationPolicy.h"

bool IsGameEntry(const std::wstring& address, const std::wstring& gameSite, const std::wstring& loginUrl) {
    if (address.find(L"entergame_pc.php?") == std::wstring::npos) return false;
    // An entry anywhere else (an advert's host, a page the login page linked to)
    // would put a stranger's page in the game window.
    const std::wstring host = WebHost(address);
    return IsHostOfSite(host, WebHost(gameSite)) || IsHostOfSite(host, WebHost(loginUrl));
}
