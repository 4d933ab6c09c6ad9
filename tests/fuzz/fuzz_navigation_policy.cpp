// The navigation policy and the game entry's host rule, against references written
// out here from the rules: the address normalised as browsers read it and compared
// by prefix, hosts taken with regular expressions instead of a scanner, and the
// address literals checked by the C library's inet_pton.
#include <arpa/inet.h>

#include <regex>
#include <string>

#include "FuzzSupport.h"
#include "browser/NavigationPolicy.h"
#include "forms/GameEntry.h"

namespace {

// Kept apart from the blanks skipped in front: a space is removed only at the start, while these
// three vanish wherever they stand.
bool Dropped(wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\r'; }

// Spaces and control characters in front removed, then tabs and line breaks anywhere.
std::wstring Normalized(const std::wstring& a) {
    // The front is skipped before anything is dropped, so " \tht\ntp:" becomes "http:", while a
    // space or another control character further in stays.
    size_t i = 0;
    while (i < a.size() && a[i] <= 0x20) ++i;
    std::wstring out;
    for (; i < a.size(); ++i)
        if (!Dropped(a[i])) out += a[i];
    return out;
}

// Only A to Z change, whatever the locale, so a non-ASCII letter can never turn into one that
// matches a scheme or host.
std::wstring AsciiLower(std::wstring s) {
    for (wchar_t& c : s)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
    return s;
}

bool StartsWith(const std::wstring& s, const std::wstring& p) { return s.compare(0, p.size(), p) == 0; }

// A C0 control left once the clean-up is done.
bool ReferenceHoldsControl(const std::wstring& address) {
    for (wchar_t c : Normalized(address))
        if (c < 0x20) return true;
    return false;
}

bool ReferenceSchemeAllowed(const std::wstring& n) {
    for (const wchar_t* p : {L"http:", L"https:", L"javascript:"})
        if (StartsWith(n, p)) return true;
    // "about:blank" is 11 characters long, so n[11] is read only when something follows it;
    // "about:blank#x" passes and "about:blankx" does not.
    return StartsWith(n, L"about:blank") && (n.size() == 11 || n[11] == L'#' || n[11] == L'?');
}

bool ReferenceAllowed(const std::wstring& address) {
    return ReferenceSchemeAllowed(AsciiLower(Normalized(address))) && !ReferenceHoldsControl(address);
}

std::wstring ReferenceSchemeText(const std::wstring& address) {
    const std::wstring n = AsciiLower(Normalized(address));
    auto slash = [](wchar_t c) { return c == L'/' || c == L'\\'; };
    // Tested before the scheme because such a text has none and would be reported as "no scheme".
    // The two slashes may be of either kind.
    if (n.size() >= 2 && slash(n[0]) && slash(n[1])) return L"share path";
    static const std::wregex scheme(L"^([a-z][-a-z0-9+.]*):");
    std::wsmatch m;
    if (!std::regex_search(n, m, scheme)) return L"no scheme";
    std::wstring s = m[1].str();
    if (s.size() == 1) return L"drive path";
    // The control character is named only when the scheme alone would have passed; otherwise the
    // scheme is what gets reported.
    if (ReferenceSchemeAllowed(n) && ReferenceHoldsControl(address)) return L"control character";
    if (s.size() > 32) s = s.substr(0, 32) + L"...";
    return s + L":";
}

// Cuts each character to one byte, which loses nothing here: callers pass only text that an
// ASCII-only pattern has matched.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// While read is false the other fields keep their defaults, and callers compare host without
// asking read first.
struct ReferenceAddress {
    bool read = false;
    bool secure = false;
    std::wstring host;
    std::wstring after;  // from the delimiter after the host on, as written
};

ReferenceAddress ReferenceRead(const std::wstring& address) {
    ReferenceAddress r;
    if (ReferenceHoldsControl(address)) return r;
    const std::wstring n = Normalized(address);
    // Group 2 is host and port without any user part, group 3 the rest. A second "@" before the
    // path makes the match fail.
    static const std::wregex web(L"^([hH][tT][tT][pP][sS]?)://(?:[^@/\\\\?#]*@)?([^@/\\\\?#]*)([/\\\\?#][\\s\\S]*)?$");
    std::wsmatch m;
    if (!std::regex_match(n, m, web)) return r;
    const std::wstring after = m[3].str();
    if (!after.empty() && after[0] == L'\\') return r;
    // Held in a variable because the match results in h point into it.
    const std::wstring hostPort = AsciiLower(m[2].str());
    static const std::wregex v6(L"^\\[([0-9a-f:.]*)\\](?::([0-9]{1,5}))?$");
    // One trailing dot stays outside the group, so "a.b.:80" gives host "a.b" and port "80"; a
    // colon without digits does not match.
    static const std::wregex named(L"^((?:[a-z0-9-]+\\.)*[a-z0-9-]+)\\.?(?::([0-9]{1,5}))?$");
    static const std::wregex punycode(L"(^|\\.)xn--");
    static const std::wregex numeric(L"(^|\\.)([0-9]+|0x[0-9a-f]*)$");
    std::wsmatch h;
    std::wstring port;
    if (std::regex_match(hostPort, h, v6)) {
        in6_addr a6;
        if (inet_pton(AF_INET6, Narrow(h[1].str()).c_str(), &a6) != 1) return r;
        r.host = L"[" + h[1].str() + L"]";
        port = h[2].str();
    } else if (std::regex_match(hostPort, h, named)) {
        r.host = h[1].str();
        port = h[2].str();
        // r.host is already filled here, so a fresh object is returned to keep an unread address
        // without a host.
        if (std::regex_search(r.host, punycode)) return ReferenceAddress();
        in_addr a4;
        if (std::regex_search(r.host, numeric) && inet_pton(AF_INET, Narrow(r.host).c_str(), &a4) != 1)
            return ReferenceAddress();
    } else {
        return r;
    }
    // The patterns allow at most five digits, so stoul cannot overflow; the empty test comes first
    // because stoul throws on empty text.
    if (!port.empty() && std::stoul(Narrow(port)) > 65535) return ReferenceAddress();
    r.read = true;
    r.secure = AsciiLower(m[1].str()) == L"https";
    r.after = after;
    return r;
}

std::wstring ReferenceHost(const std::wstring& address) {
    ReferenceAddress r = ReferenceRead(address);
    return r.read ? r.host : std::wstring();
}

bool ReferenceOnSite(const std::wstring& host, const std::wstring& site) {
    if (host.empty() || site.empty()) return false;
    if (host == site) return true;
    // A site that is an address literal has no subdomains, so only an equal host matches it.
    static const std::wregex literal(L"^(\\[.*|[0-9.]*)$");
    if (std::regex_match(site, literal)) return false;
    // The length test demands a character before the dot and keeps the subtraction from wrapping.
    // For "a.bc.d" on "bc.d" the comparison starts at 6 - 4 - 1 = 1 and finds ".bc.d"; "xbc.d" is
    // too short.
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
    const ReferenceAddress a = ReferenceRead(address), g = ReferenceRead(site), l = ReferenceRead(login);
    // The file name must be the whole last path segment, in this case, with a "?" after it; the
    // query itself may be empty.
    static const std::wregex entryPage(L"^/(?:[^?#]*/)?entergame_pc\\.php\\?[\\s\\S]*$");
    // Either the site's or the login's host may admit the address. If either of them is read as
    // https, a plain http address fails, even when the host that matched belongs to the http one.
    const bool referenceEntry = a.read && std::regex_match(a.after, entryPage) &&
                                ((g.read && ReferenceOnSite(a.host, g.host)) || (l.read && ReferenceOnSite(a.host, l.host))) &&
                                (a.secure || !((g.read && g.secure) || (l.read && l.secure)));
    FUZZ_CHECK(entry == referenceEntry);
    const GameEntryCheck check = CheckGameEntry(address, site, login);
    // host must agree even for an unread address, where it is empty; secure is compared only when
    // the address was read.
    FUZZ_CHECK(check.entry == entry && check.host == a.host && (!a.read || check.secure == a.secure));
    // An entry is always a web address the policy lets through.
    if (entry) FUZZ_CHECK(allowed && !host.empty());
    return 0;
}
