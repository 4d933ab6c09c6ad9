// Which navigation of the login page is the game entry. No Windows calls.
#pragma once

#include <string>

// The entry rule's reading of an address, for the decision and the log: whether it
// enters, the host it read there (empty when it read none) and, when it does not
// enter, why ("without a host", "on another site", "on another page", "over http").
struct GameEntryCheck {
    bool entry = false;
    std::wstring host;
    bool secure = false;  // https:
    const wchar_t* refusal = L"without a host";
};

// An entry is the page entergame_pc.php itself (the last segment of the path,
// case-sensitive, with a query after it) on a host of the game's site: the host of
// `gameSite` or of `loginUrl`, or a subdomain of either, every host read as
// ReadWebAddress reads it. When either site is https, so is the entry. Whether
// the navigation is the page's own, not a frame's, is the caller's to know, and
// so is the platform's own reading of the host.
GameEntryCheck CheckGameEntry(const std::wstring& address, const std::wstring& gameSite, const std::wstring& loginUrl);
bool IsGameEntry(const std::wstring& address, const std::wstring& gameSite, const std::wstring& loginUrl);

// Whether the host the platform's parser read (any case, IPv6 with or without its
// brackets, a final dot) is the one the check read.
bool IsSameHost(const std::wstring& checked, const std::wstring& platform);
