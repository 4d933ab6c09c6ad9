/*
 * Builds the pieces of text the log shows, and the size test for moving it aside. Both
 * FormatLogLine overloads share one template, which cuts the text, escapes it and only then
 * encodes it as UTF-8. The other functions are independent of it and of each other, and none keeps
 * state between calls.
 */
#include "state/LogText.h"

#include <cstdio>

#include "state/StringUtil.h"

namespace {

// One UTF-16 unit; every one of these lies in the BMP.
bool IsEscapedInLog(unsigned u) {
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) return true;  // C0, DEL, C1
    if (u == 0x2028 || u == 0x2029) return true;               // line and paragraph separators
    // Bidirectional: Arabic letter mark, LRM and RLM, embeddings and overrides, isolates.
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

template <class Text>
std::string FormatLine(const LogStamp& s, const Text& text) {
    char stamp[40];
    std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%02d.%03d ", s.year, s.month, s.day, s.hour,
                  s.minute, s.second, s.millisecond);
    static const char kHex[] = "0123456789ABCDEF";
    Text shown;
    // The cut counts units of the input, before escaping, so a line can grow past the limit: each
    // escaped unit takes six characters. A surrogate pair split by the cut leaves a lone half,
    // which Utf8Encode turns into U+FFFD.
    for (auto c : text.substr(0, kLogTextLimit)) {
        const unsigned u = static_cast<unsigned>(c);
        if (!IsEscapedInLog(u)) {
            shown += c;
            continue;
        }
        const char escape[] = {'\\', 'u', kHex[(u >> 12) & 15], kHex[(u >> 8) & 15], kHex[(u >> 4) & 15], kHex[u & 15]};
        for (char e : escape) shown += static_cast<typename Text::value_type>(e);
    }
    return stamp + Utf8Encode(shown) + "\r\n";
}

}  // namespace

std::string FormatLogLine(const LogStamp& s, const std::wstring& text) { return FormatLine(s, text); }

std::string FormatLogLine(const LogStamp& s, const std::u16string& text) { return FormatLine(s, text); }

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
    // Reaching the limit exactly is still allowed: with a limit of 100, 90 + 10 stays and 90 + 11
    // moves.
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

std::wstring UtcOffsetText(int minutesEastOfUtc) {
    // Widened first, because negating the lowest int would overflow.
    const long long m = minutesEastOfUtc;
    const long long size = m < 0 ? -m : m;
    auto two = [](long long n) { return std::wstring(1, static_cast<wchar_t>(L'0' + n / 10 % 10)) + static_cast<wchar_t>(L'0' + n % 10); };
    // The sign comes from the whole offset, not from the hours, so -30 minutes reads "UTC-00:30"
    // although its hour part is 0.
    return std::wstring(m < 0 ? L"UTC-" : L"UTC+") + (size / 60 >= 100 ? std::to_wstring(size / 60) : two(size / 60)) +
           L":" + two(size % 60);
}
