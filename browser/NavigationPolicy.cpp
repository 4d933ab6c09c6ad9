#include "browser/NavigationPolicy.h"

namespace {

wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

bool IsSchemeChar(wchar_t c) {
    return IsAsciiLetter(c) || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
}

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

// Browsers drop tabs and line breaks anywhere in an address, and spaces and control
// characters in front of it, so "fi\tle:" and " file:" are file: too.
bool Dropped(wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\r'; }

size_t SkipLeading(const std::wstring& a) {
    size_t i = 0;
    while (i < a.size() && a[i] <= L' ') ++i;
    return i;
}

// The scheme as a browser reads it, lower case, in a fixed buffer so that the
// policy never allocates; `length` counts all of it, the buffer holds the start.
struct Scheme {
    static const size_t kKept = 32;
    wchar_t text[kKept + 1] = {};
    size_t length = 0;
    size_t rest = 0;  // where the text after the colon starts
    bool found = false;

    bool Is(const wchar_t* name) const {
        size_t i = 0;
        for (; name[i]; ++i)
            if (i >= length || i >= kKept || text[i] != name[i]) return false;
        return i == length;
    }
};

Scheme ReadScheme(const std::wstring& a) {
    Scheme s;
    for (size_t i = SkipLeading(a); i < a.size(); ++i) {
        wchar_t c = a[i];
        if (Dropped(c)) continue;
        if (c == L':') {
            s.found = s.length > 0;
            s.rest = i + 1;
            return s;
        }
        if (s.length == 0 ? !IsAsciiLetter(c) : !IsSchemeChar(c)) return Scheme();
        if (s.length < Scheme::kKept) s.text[s.length] = LowerAscii(c);
        ++s.length;
    }
    return Scheme();
}

// "blank" after "about:", in any case, ending there or before a fragment or query.
bool IsBlankPage(const std::wstring& a, size_t rest) {
    const wchar_t kBlank[] = L"blank";
    size_t matched = 0, i = rest;
    for (; i < a.size() && matched < 5; ++i) {
        if (Dropped(a[i])) continue;
        if (LowerAscii(a[i]) != kBlank[matched]) return false;
        ++matched;
    }
    while (i < a.size() && Dropped(a[i])) ++i;
    return matched == 5 && (i == a.size() || a[i] == L'#' || a[i] == L'?');
}

bool IsAddressLiteral(const std::wstring& host) {
    if (!host.empty() && host[0] == L'[') return true;
    for (wchar_t c : host)
        if (!(c >= L'0' && c <= L'9') && c != L'.') return false;
    return true;
}

// A NUL or another C0 control that the clean-up leaves: each parser reads one
// differently (urlmon and WinINet stop at a NUL, others go on past it).
bool HoldsControl(const std::wstring& a) noexcept {
    for (size_t i = SkipLeading(a); i < a.size(); ++i)
        if (a[i] < L' ' && !Dropped(a[i])) return true;
    return false;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool IsHexDigit(wchar_t c) { return IsDigit(c) || (c >= L'a' && c <= L'f'); }

// Up to five decimal digits, at most 65535.
bool IsPort(const std::wstring& s) {
    if (s.empty() || s.size() > 5) return false;
    unsigned long value = 0;
    for (wchar_t c : s) {
        if (!IsDigit(c)) return false;
        value = value * 10 + static_cast<unsigned long>(c - L'0');
    }
    return value <= 65535;
}

// Four decimal parts of 0 to 255 without leading zeros, the one spelling that
// every parser reads as itself (a leading zero is octal to some, decimal to others).
bool IsDottedIpv4(const std::wstring& s) {
    size_t parts = 0, i = 0;
    while (true) {
        size_t start = i;
        unsigned value = 0;
        while (i < s.size() && IsDigit(s[i]) && i - start < 4) value = value * 10 + static_cast<unsigned>(s[i++] - L'0');
        size_t length = i - start;
        if (length == 0 || length > 3 || value > 255 || (length > 1 && s[start] == L'0')) return false;
        ++parts;
        if (i == s.size()) return parts == 4;
        if (s[i] != L'.' || parts == 4) return false;
        ++i;
    }
}

// The inside of a bracketed IPv6 literal, lower case: eight groups of one to four
// hex digits, one "::" standing for at least one of them, the last two groups
// also as a dotted IPv4 address. No zone: browsers refuse one.
bool IsIpv6(const std::wstring& s) {
    size_t groups = 0, i = 0;
    bool elided = false;
    if (s.compare(0, 2, L"::") == 0) {
        elided = true;
        i = 2;
        if (i == s.size()) return true;
    } else if (!s.empty() && s[0] == L':') {
        return false;
    }
    while (i < s.size()) {
        size_t start = i;
        while (i < s.size() && IsHexDigit(s[i]) && i - start < 5) ++i;
        if (i < s.size() && s[i] == L'.') {
            // The dotted tail takes the place of the last two groups.
            if (!IsDottedIpv4(s.substr(start))) return false;
            groups += 2;
            i = s.size();
            break;
        }
        if (i == start || i - start > 4) return false;
        ++groups;
        if (i == s.size()) break;
        if (s[i] != L':') return false;
        ++i;
        if (i < s.size() && s[i] == L':') {
            if (elided) return false;
            elided = true;
            ++i;
            if (i == s.size()) break;
        } else if (i == s.size()) {
            return false;  // a single ':' at the end
        }
    }
    return elided ? groups < 8 : groups == 8;
}

// The last label reads as a number ("9", "0x1f", "0x"): parsers then read the
// whole host as an IPv4 address, or fail.
bool EndsInNumber(const std::wstring& host) {
    size_t dot = host.rfind(L'.');
    const std::wstring last = dot == std::wstring::npos ? host : host.substr(dot + 1);
    if (last.empty()) return false;
    bool digits = true;
    for (wchar_t c : last) digits = digits && IsDigit(c);
    if (digits) return true;
    if (last.size() < 2 || last[0] != L'0' || last[1] != L'x') return false;
    for (size_t i = 2; i < last.size(); ++i)
        if (!IsHexDigit(last[i])) return false;
    return true;
}

// Letters, digits and hyphens in labels that are never empty, and no punycode
// label ("xn--"), whose reading depends on the parser's IDNA tables.
bool IsHostName(const std::wstring& host) {
    if (host.empty()) return false;
    size_t start = 0;
    while (true) {
        size_t end = host.find(L'.', start);
        if (end == std::wstring::npos) end = host.size();
        if (end == start) return false;
        if (host.compare(start, 4, L"xn--") == 0) return false;
        for (size_t i = start; i < end; ++i) {
            wchar_t c = host[i];
            if (!((c >= L'a' && c <= L'z') || IsDigit(c) || c == L'-')) return false;
        }
        if (end == host.size()) return true;
        start = end + 1;
    }
}

}  // namespace

bool IsAllowedNavigation(const std::wstring& address) noexcept {
    Scheme s = ReadScheme(address);
    if (!s.found || HoldsControl(address)) return false;
    if (s.Is(L"http") || s.Is(L"https") || s.Is(L"javascript")) return true;
    return s.Is(L"about") && IsBlankPage(address, s.rest);
}

bool IsRefusedNavigation(const std::wstring& address) noexcept { return !IsAllowedNavigation(address); }

std::wstring RefusedSchemeText(const std::wstring& address) {
    // \\host\share, //host/share and mixes of the two.
    size_t slashes = 0;
    for (size_t i = SkipLeading(address); i < address.size() && slashes < 2; ++i) {
        if (Dropped(address[i])) continue;
        if (!IsSlash(address[i])) break;
        ++slashes;
    }
    if (slashes == 2) return L"share path";
    Scheme s = ReadScheme(address);
    if (!s.found) return L"no scheme";
    // C:\, C:/ or C:name: no web scheme has one letter.
    if (s.length == 1) return L"drive path";
    std::wstring text(s.text, s.length < Scheme::kKept ? s.length : Scheme::kKept);
    if (s.length > Scheme::kKept) text += L"...";
    // A web address refused for what it holds, not for its scheme.
    if ((s.Is(L"http") || s.Is(L"https") || s.Is(L"javascript") || (s.Is(L"about") && IsBlankPage(address, s.rest))) &&
        HoldsControl(address))
        return L"control character";
    return text + L":";
}

bool ReadWebAddress(const std::wstring& address, WebAddress& out) {
    out = WebAddress();
    Scheme s = ReadScheme(address);
    if (!s.found || !(s.Is(L"http") || s.Is(L"https")) || HoldsControl(address)) return false;
    // The rest as the browser reads it: tabs and line breaks dropped.
    std::wstring rest;
    rest.reserve(address.size() - s.rest);
    for (size_t i = s.rest; i < address.size(); ++i)
        if (!Dropped(address[i])) rest += address[i];
    if (rest.compare(0, 2, L"//") != 0) return false;
    const size_t end = rest.find_first_of(L"/\\?#", 2);
    // A backslash ends the host for one parser and sits in a user name for another.
    if (end != std::wstring::npos && rest[end] == L'\\') return false;
    std::wstring authority = rest.substr(2, end == std::wstring::npos ? std::wstring::npos : end - 2);
    for (wchar_t& c : authority) c = LowerAscii(c);
    size_t at = authority.find(L'@');
    if (at != std::wstring::npos) {
        if (authority.find(L'@', at + 1) != std::wstring::npos) return false;
        authority.erase(0, at + 1);
    }
    std::wstring host, port;
    bool hasPort = false;
    if (!authority.empty() && authority[0] == L'[') {
        size_t close = authority.find(L']');
        if (close == std::wstring::npos || !IsIpv6(authority.substr(1, close - 1))) return false;
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != L':') return false;
            hasPort = true;
            port = authority.substr(close + 2);
        }
    } else {
        size_t colon = authority.find(L':');
        host = authority.substr(0, colon);
        if (colon != std::wstring::npos) {
            hasPort = true;
            port = authority.substr(colon + 1);
        }
        if (!host.empty() && host.back() == L'.') host.pop_back();
        if (!IsHostName(host)) return false;
        if (EndsInNumber(host) && !IsDottedIpv4(host)) return false;
    }
    if (hasPort && !IsPort(port)) return false;
    out.secure = s.Is(L"https");
    out.host = host;
    if (end != std::wstring::npos) {
        size_t stop = rest.find_first_of(L"?#", end);
        out.path = rest.substr(end, stop == std::wstring::npos ? std::wstring::npos : stop - end);
        out.query = stop != std::wstring::npos && rest[stop] == L'?';
    }
    return true;
}

std::wstring WebHost(const std::wstring& address) {
    WebAddress a;
    return ReadWebAddress(address, a) ? a.host : std::wstring();
}

bool IsHostOfSite(const std::wstring& host, const std::wstring& siteHost) {
    if (host.empty() || siteHost.empty()) return false;
    if (host == siteHost) return true;
    if (IsAddressLiteral(siteHost) || host.size() <= siteHost.size() + 1) return false;
    size_t dot = host.size() - siteHost.size() - 1;
    return host[dot] == L'.' && host.compare(dot + 1, std::wstring::npos, siteHost) == 0;
}
