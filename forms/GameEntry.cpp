#include "forms/GameEntry.h"

#include "browser/NavigationPolicy.h"

namespace {

const wchar_t kEntryPage[] = L"entergame_pc.php";

bool IsEntryPage(const std::wstring& path) {
    size_t slash = path.rfind(L'/');
    return slash != std::wstring::npos && path.compare(slash + 1, std::wstring::npos, kEntryPage) == 0;
}

}  // namespace

GameEntryCheck CheckGameEntry(const std::wstring& address, const std::wstring& gameSite, const std::wstring& loginUrl) {
    GameEntryCheck check;
    WebAddress a, game, login;
    if (!ReadWebAddress(address, a)) return check;
    check.host = a.host;
    check.secure = a.secure;
    const bool gameKnown = ReadWebAddress(gameSite, game);
    const bool loginKnown = ReadWebAddress(loginUrl, login);
    // An entry anywhere else (an advert's host, a page the login page linked to)
    // would put a stranger's page in the game window.
    check.refusal = L"on another site";
    if (!(gameKnown && IsHostOfSite(a.host, game.host)) && !(loginKnown && IsHostOfSite(a.host, login.host))) return check;
    // The entry named in another page's query (a redirect, a link) is that page's.
    check.refusal = L"on another page";
    if (!a.query || !IsEntryPage(a.path)) return check;
    // A plain entry from a secure site would hand the game's session to the network.
    check.refusal = L"over http";
    if (!a.secure && ((gameKnown && game.secure) || (loginKnown && login.secure))) return check;
    check.entry = true;
    check.refusal = L"";
    return check;
}

bool IsGameEntry(const std::wstring& address, const std::wstring& gameSite, const std::wstring& loginUrl) {
    return CheckGameEntry(address, gameSite, loginUrl).entry;
}

bool IsSameHost(const std::wstring& checked, const std::wstring& platform) {
    std::wstring p;
    for (wchar_t c : platform) p += c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    if (!p.empty() && p.back() == L'.') p.pop_back();
    if (!p.empty() && p[0] != L'[' && p.find(L':') != std::wstring::npos) p = L"[" + p + L"]";
    return !checked.empty() && p == checked;
}
