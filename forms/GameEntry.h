// Which navigation of the login page is the game entry. No Windows calls.
#pragma once

#include <string>

// True for an address holding "entergame_pc.php?" (case-sensitive, anywhere) on a
// host of the game's site: the host of `gameSite` or of `loginUrl`, or a subdomain
// of either. Whether the navigation is the page's own, not a frame's, is the
// caller's to know.
bool IsGameEntry(const std::wstring& address, const std::wstring& gameSite, const std::wstring& loginUrl);
