#include "browser/NavigationPolicy.h"

namespace {

wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// Browsers drop tabs and line breaks anywhere in an address and spaces and control
// characters around it, so "fi\tle:" and " file:" must count as file:.
std::wstring Stripped(const std::wstring& address) {
    size_t start = 0;
    while (start < address.size() && address[start] <= L' ') ++start;
    std::wstring out;
    out.reserve(address.size() - start);
    for (size_t i = start; i < address.size(); ++i) {
        wchar_t c = address[i];
        if (c == L'\t' || c == L'\n' || c == L'\r') continue;
        out += c;
    }
    return out;
}

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

bool IsRefusedNavigation(const std::wstring& address) {
    const std::wstring a = Stripped(address);
    // \\host\share, //host/share and mixes of the two.
    if (a.size() >= 2 && IsSlash(a[0]) && IsSlash(a[1])) return true;
    size_t colon = a.find(L':');
    if (colon == std::wstring::npos) return false;
    // C:\, C:/ or C:name: a drive, since no web scheme has one letter.
    if (colon == 1 && IsAsciiLetter(a[0])) return true;
    std::wstring scheme;
    for (size_t i = 0; i < colon; ++i) scheme += LowerAscii(a[i]);
    static const wchar_t* const kRefused[] = {L"file", L"res", L"mk", L"ms-its", L"its", L"ms-itss"};
    for (const wchar_t* refused : kRefused)
        if (scheme == refused) return true;
    return false;
}
