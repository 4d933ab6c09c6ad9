// Which addresses a page may not navigate the launcher's browsers to. Plain text
// rules, no Windows calls.
#pragma once

#include <string>

// True for addresses that reach the local machine or the Windows network instead
// of the web: file:, UNC paths (\\host\share, which hand the user's Windows login to
// that host), drive paths (C:\...), res:, and the compiled-help protocols mk:, ms-its:,
// its: and ms-itss:. Schemes compare without regard to case, as browsers do.
bool IsRefusedNavigation(const std::wstring& address) noexcept;
