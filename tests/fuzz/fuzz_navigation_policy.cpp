// The navigation policy and the game entry's host rule, against references written
// out here from the rules: the address normalised as browsers read it and compared
// by prefix, and hosts taken with a regular expression instead of a scanner.
#include <regex>

#include "FuzzSupport.h"
#include "browser/NavigationPolicy.h"
#include "forms/GameEntry.h"

namespace {

bool Dropped(wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\r'; }

// Spaces and control characters in front removed, then tabs and line breaks anywhere.
std::wstring Normalized(const std::wstring& a) {
    // Only the front loses its spaces; those further in or at the end stay. For example, " ht\ttp:
    // x" becomes "http: x".
    size_t i = 0;
    while (i < a.size() && a[i] <= 0x20) ++i;
    std::wstring out;
    for (; i < a.size(); ++i)
        if (!Dropped(a[i])) out += a[i];
    return out;
}

// Only A to Z change, whatever the locale, so a non-ASCII letter can't turn into part of a scheme
// or host.
std::wstring AsciiLower(std::wstring s) {
    for (wchar_t& c : s)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
    return s;
}

// A text shorter than the prefix compares unequal, so no length check is needed before the call.
bool StartsWith(const std::wstring& s, const std::wstring& p) { return s.compare(0, p.size(), p) == 0; }

bool ReferenceAllowed(const std::wstring& address) {
    const std::wstring n = AsciiLower(Normalized(address));
    for (const wchar_t* p : {L"http:", L"https:", L"javascript:"})
        if (StartsWith(n, p)) return true;
    // The prefix is 11 characters long, so n[11] is read only when there is a twelfth.
    // "about:blank#x" passes and "about:blankx" does not.
    return StartsWith(n, L"about:blank") && (n.size() == 11 || n[11] == L'#' || n[11] == L'?');
}

// The cases go in order: two leading slashes of either kind, no scheme, a single letter as in
// "c:\x", then a real scheme. One of 33 characters or more is cut to 32 and gets "..." before its
// colon.
std::wstring ReferenceSchemeText(const std::wstring& address) {
    const std::wstring n = AsciiLower(Normalized(address));
    auto slash = [](wchar_t c) { return c == L'/' || c == L'\\'; };
    if (n.size() >= 2 && slash(n[0]) && slash(n[1])) return L"share path";
    static const std::wregex scheme(L"^([a-z][-a-z0-9+.]*):");
    std::wsmatch m;
    if (!std::regex_search(n, m, scheme)) return L"no scheme";
    std::wstring s = m[1].str();
    if (s.size() == 1) return L"drive path";
    if (s.size() > 32) s = s.substr(0, 32) + L"...";
    return s + L":";
}

std::wstring ReferenceHost(const std::wstring& address) {
    // Any number of slashes may follow the colon, even none, so "http:host/x" still gives "host".
    // The match ignores case because the address is not lowered until its host is taken.
    static const std::wregex web(L"^https?:[/\\\\]*([^/\\\\?#]*)", std::regex::icase);
    const std::wstring n = Normalized(address);
    std::wsmatch m;
    if (!std::regex_search(n, m, web)) return std::wstring();
    std::wstring host = AsciiLower(m[1].str());
    // User information ends at the last "@" and goes before the port is looked for, since it may
    // hold a colon itself: "u:p@host:80" becomes "host:80".
    size_t at = host.rfind(L'@');
    if (at != std::wstring::npos) host = host.substr(at + 1);
    // In a bracketed host the port's colon is searched from the "]", so "[::1]:80" gives "[::1]".
    // Without a closing bracket nothing is cut.
    size_t from = !host.empty() && host[0] == L'[' ? host.find(L']') : 0;
    if (from != std::wstring::npos) {
        size_t colon = host.find(L':', from);
        if (colon != std::wstring::npos) host.resize(colon);
    }
    // One final dot goes, after the port, so "a.b.:80" gives "a.b" while "a.." keeps a dot.
    if (!host.empty() && host.back() == L'.') host.pop_back();
    return host;
}

bool ReferenceOnSite(const std::wstring& host, const std::wstring& site) {
    if (host.empty() || site.empty()) return false;
    if (host == site) return true;
    static const std::wregex literal(L"^(\\[.*|[0-9.]*)$");
    if (std::regex_match(site, literal)) return false;
    // The length test demands at least one character before the dot and keeps the subtraction from
    // wrapping. "pay.example" is on "example", but "badexample" is not.
    return host.size() > site.size() + 1 && host.compare(host.size() - site.size() - 1, std::wstring::npos, L"." + site) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const std::wstring address = fuzz::TakeWide(in, 300);
    const std::wstring site = fuzz::TakeWide(in, 80);
    const std::wstring login = fuzz::TakeWide(in, 120);

    const bool allowed = IsAllowedNavigation(address);
    FUZZ_CHECK(allowed == ReferenceAllowed(address));
    FUZZ_CHECK(IsRefusedNavigation(address) == !allowed);
    // The log's text is the reference's: the scheme and nothing after it.
    FUZZ_CHECK(RefusedSchemeText(address) == ReferenceSchemeText(address));

    const std::wstring host = WebHost(address);
    FUZZ_CHECK(host == ReferenceHost(address));
    FUZZ_CHECK(IsHostOfSite(host, WebHost(site)) == ReferenceOnSite(host, ReferenceHost(site)));

    const bool entry = IsGameEntry(address, site, login);
    // The page name is sought in the raw address, case-sensitively and at any position, while the
    // hosts come from the normalised one. A tab inside the name therefore means no entry.
    const bool referenceEntry = address.find(L"entergame_pc.php?") != std::wstring::npos &&
                                (ReferenceOnSite(ReferenceHost(address), ReferenceHost(site)) ||
                                 ReferenceOnSite(ReferenceHost(address), ReferenceHost(login)));
    FUZZ_CHECK(entry == referenceEntry);
    // An entry is always a web address the policy lets through.
    if (entry) FUZZ_CHECK(allowed && !host.empty());
    return 0;
}
