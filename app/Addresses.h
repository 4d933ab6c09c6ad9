// Composition of the launcher's addresses; no Windows calls.
#pragma once

#include <string>

// Built-in defaults of the Common section's address settings.
std::wstring DefaultLoginUrl();
std::wstring DefaultVersionCheckUrl();
std::wstring DefaultVersionDownloadUrl();

// The login address: the configured one with version and installtime appended
// (install time cut to ten characters, hyphens removed), and "&regtimes=1"
// removed from every run after the first, until none is left.
std::wstring ComposeLoginUrl(std::wstring configured, const std::wstring& installTime, int runCount);

// The pay page for a game server and user name, both percent-encoded so that a
// name taken from a web page cannot add or change query parameters.
std::wstring ComposePayUrl(const std::wstring& paySite, const std::wstring& gameServer, const std::wstring& userName);
