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

}  // namespace

bool IsAllowedNavigation(const std::wstring& address) noexcept {
    Scheme s = ReadScheme(address);
    if (!s.found) return false;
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
    return text + L":";
}

std::wstring WebHost(const std::wstring& address) {
    Scheme s = ReadScheme(address);
    if (!s.found || !(s.Is(L"http") || s.Is(L"https"))) return std::wstring();
    size_t i = s.rest;
    // Browsers read any run of slashes, either way round, before a web host.
    while (i < address.size() && (IsSlash(address[i]) || Dropped(address[i]))) ++i;
    std::wstring authority;
    for (; i < address.size(); ++i) {
        wchar_t c = address[i];
        if (IsSlash(c) || c == L'?' || c == L'#') break;
        if (!Dropped(c)) authority += LowerAscii(c);
    }
    size_t at = authority.rfind(L'@');
    if (at != std::wstring::npos) authority.erase(0, at + 1);
    size_t port = authority.find(L':', authority.empty() || authority[0] != L'[' ? 0 : authority.find(L']'));
    if (port != std::wstring::npos) authority.erase(port);
    if (!authority.empty() && authority.back() == L'.') authority.pop_back();
    return authority;
}

bool IsHostOfSite(const std::wstring& host, const std::wstring& siteHost) {
    if (host.empty() || siteHost.empty()) return false;
    if (host == siteHost) return true;
    if (IsAddressLiteral(siteHost) || host.size() <= siteHost.size() + 1) return false;
    size_t dot = host.size() - siteHost.size() - 1;
    return host[dot] == L'.' && host.compare(dot + 1, std::wstring::npos, siteHost) == 0;
}
