#include "browser/NavigationPolicy.h"

#include <cwchar>

namespace {

wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

// Browsers drop tabs and line breaks anywhere in an address, and spaces and control
// characters in front of it, so "fi\tle:" and " file:" are file: too.
bool Dropped(wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\r'; }

}  // namespace

bool IsRefusedNavigation(const std::wstring& address) noexcept {
    size_t i = 0;
    while (i < address.size() && address[i] <= L' ') ++i;
    // The scheme, lower case, read without copying the address (nothing here may throw).
    const size_t kLongest = 8;  // "ms-itss"
    wchar_t scheme[kLongest + 1] = {};
    size_t length = 0, seen = 0;
    wchar_t first = 0;
    for (; i < address.size(); ++i) {
        wchar_t c = address[i];
        if (Dropped(c)) continue;
        if (seen == 0) first = c;
        // \\host\share, //host/share and mixes of the two.
        if (seen == 1 && IsSlash(first) && IsSlash(c)) return true;
        ++seen;
        if (c == L':') break;
        if (length == kLongest) return false;  // longer than any refused scheme
        scheme[length++] = LowerAscii(c);
    }
    if (i == address.size() || length == 0) return false;
    // C:\, C:/ or C:name: a drive, since no web scheme has one letter.
    if (length == 1 && IsAsciiLetter(scheme[0])) return true;
    static const wchar_t* const kRefused[] = {L"file", L"res", L"mk", L"ms-its", L"its", L"ms-itss"};
    for (const wchar_t* refused : kRefused)
        if (std::wcscmp(scheme, refused) == 0) return true;
    return false;
}
