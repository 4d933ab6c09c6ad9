#include "state/LogText.h"

#include <cstdio>

#include "state/StringUtil.h"

std::string FormatLogLine(const LogStamp& s, const std::wstring& text) {
    char stamp[40];
    std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%02d.%03d ", s.year, s.month, s.day, s.hour,
                  s.minute, s.second, s.millisecond);
    std::wstring clean = text.substr(0, kLogTextLimit);
    for (wchar_t& c : clean)
        if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029) c = L' ';
    return stamp + Utf8Encode(clean) + "\r\n";
}

std::wstring AddressWithoutQuery(const std::wstring& url) {
    std::wstring out = url.substr(0, url.find_first_of(L"?#"));
    // User name and password sit between "//" and an "@" before the path.
    size_t scheme = out.find(L"://");
    size_t hostStart = scheme == std::wstring::npos ? 0 : scheme + 3;
    size_t pathStart = out.find_first_of(L"/\\", hostStart);
    size_t at = out.rfind(L'@', pathStart == std::wstring::npos ? std::wstring::npos : pathStart);
    if (at != std::wstring::npos && at >= hostStart && (pathStart == std::wstring::npos || at < pathStart))
        out.erase(hostStart, at + 1 - hostStart);
    return out;
}

bool LogNeedsRotation(std::uint64_t currentSize, std::uint64_t lineBytes, std::uint64_t limit) {
    return currentSize > 0 && currentSize + lineBytes > limit;
}

std::wstring NavigateStatusText(long status) {
    wchar_t text[32];
    if (status >= 100 && status <= 999)
        std::swprintf(text, 32, L"HTTP %ld", status);
    else
        std::swprintf(text, 32, L"error 0x%08lX", static_cast<unsigned long>(status));
    return text;
}
