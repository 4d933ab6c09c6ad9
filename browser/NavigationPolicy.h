// Where a page may take the launcher's browsers, and which host an address is on.
// Plain text rules, no Windows calls.
#pragma once

#include <string>

// True only for what a game page needs: http:, https:, about:blank (also with a
// fragment or query) and javascript:. Everything else would leave the web or hand
// the address to another program on the machine (search-ms:, ms-msdt:, shell:,
// file:, UNC and drive paths, ...). The scheme is read as browsers read it: spaces
// and control characters in front skipped, tabs and line breaks anywhere dropped,
// letters in any case; anything that is no scheme (percent-encoded, relative,
// empty) is not allowed.
bool IsAllowedNavigation(const std::wstring& address) noexcept;
bool IsRefusedNavigation(const std::wstring& address) noexcept;

// What the log may say about a refused address, never the address itself: its
// scheme in lower case with its colon ("search-ms:", cut after 32 characters),
// "share path", "drive path" or "no scheme".
std::wstring RefusedSchemeText(const std::wstring& address);

// The host of an http: or https: address in lower case, without user, port or a
// final dot; empty for any other address or when there is none.
std::wstring WebHost(const std::wstring& address);

// Whether `host` is `siteHost` or a subdomain of it; an address literal
// (127.0.0.1, [::1]) has no subdomains. Both as WebHost gives them.
bool IsHostOfSite(const std::wstring& host, const std::wstring& siteHost);
