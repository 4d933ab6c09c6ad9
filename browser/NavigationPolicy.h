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
// empty) is not allowed. Nor is an address with a NUL or another control
// character left after that clean-up.
bool IsAllowedNavigation(const std::wstring& address) noexcept;
bool IsRefusedNavigation(const std::wstring& address) noexcept;

// What the log may say about a refused address, never the address itself: its
// scheme in lower case with its colon ("search-ms:", cut after 32 characters),
// "share path", "drive path", "no scheme", or "control character" for a web
// address refused for what it holds.
std::wstring RefusedSchemeText(const std::wstring& address);

// An http: or https: address read strictly, so that every address parser would
// read the same host: "//", then an optional user part (one "@", no backslash), a host
// that is a name (letters, digits, hyphens; no empty label, no "xn--" label, a last
// label that is no number), a dotted IPv4 address or a bracketed IPv6 address,
// and an optional decimal port; nothing else. False for anything else, and for an
// address that the navigation policy refuses.
struct WebAddress {
    bool secure = false;  // https:
    std::wstring host;    // lower case, without a final dot; IPv6 in its brackets
    std::wstring path;    // from the "/" after the host up to "?" or "#", as written
    bool query = false;   // a "?" follows the path
};
bool ReadWebAddress(const std::wstring& address, WebAddress& out);

// The host ReadWebAddress reads; empty for any other address.
std::wstring WebHost(const std::wstring& address);

// Whether `host` is `siteHost` or a subdomain of it; an address literal
// (127.0.0.1, [::1]) has no subdomains. Both as WebHost gives them.
bool IsHostOfSite(const std::wstring& host, const std::wstring& siteHost);
