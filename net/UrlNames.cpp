/*
 * Gets a file name out of a download address and judges whether a name can be used inside a
 * folder. Both work on the text alone and never touch the disk.
 */
#include "net/UrlNames.h"

#include <cwchar>
#include <cwctype>

std::wstring LastPathSegment(const std::wstring& url) {
    // Without a query or fragment this is npos, and substr then keeps the whole address.
    std::wstring::size_type end = url.find_first_of(L"?#");
    std::wstring rest = url.substr(0, end);
    std::wstring::size_type scheme = rest.find(L"://");
    std::wstring::size_type pathStart = 0;
    if (scheme != std::wstring::npos) {
        pathStart = rest.find(L'/', scheme + 3);
        if (pathStart == std::wstring::npos) return std::wstring();
    }
    std::wstring::size_type slash = rest.rfind(L'/');
    if (slash == std::wstring::npos || slash < pathStart) return std::wstring();
    // An address ending in a slash gives an empty name, which IsPlainFileName refuses.
    return rest.substr(slash + 1);
}

bool IsPlainFileName(const std::wstring& name) {
    if (name.empty() || name.size() > 200 || name == L"." || name == L"..") return false;
    for (wchar_t c : name) {
        if (c < 32 || std::wcschr(L"<>:\"/\\|?*", c)) return false;
    }
    // Windows drops trailing dots and spaces, which could turn the name into another.
    if (name.back() == L'.' || name.back() == L' ') return false;
    // Device names stay devices whatever the extension.
    std::wstring stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    // Upper case makes the comparison ignore case: "con.txt" has the stem "CON" and is refused.
    for (wchar_t& c : stem) c = static_cast<wchar_t>(std::towupper(c));
    static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* device : kDevices) {
        if (stem == device) return false;
    }
    // COM and LPT with a digit, the superscripts 1, 2 and 3 included.
    if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) &&
        ((stem[3] >= L'0' && stem[3] <= L'9') || stem[3] == L'\u00B9' || stem[3] == L'\u00B2' ||
         stem[3] == L'\u00B3')) {
        // "com1.log" is refused here, while "COM10" has five characters and passes.
        return false;
    }
    return true;
}
