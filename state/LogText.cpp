/*
 * Builds the pieces of text that go into the diagnostic log and decides when the log file has to
 * move aside. Both FormatLogLine overloads share one template, which stamps, cuts and escapes the
 * text before encoding it as UTF-8. The other functions shorten addresses and word status codes
 * and time offsets. All work on their arguments alone and share no changing state.
 */
#include "state/LogText.h"

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "state/StringUtil.h"

namespace {

// Format characters (general category Cf, Unicode 15): invisible, yet they can hide
// or reorder text. First and last code point of each range.
constexpr char32_t kFormatCharacters[][2] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// Expects a whole code point: the ranges above U+FFFF would never match the two halves of a
// surrogate pair, so FormatLine joins them first.
bool IsEscapedInLog(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // C0, DEL, C1
    if (c == 0x2028 || c == 0x2029) return true;               // line and paragraph separators
    // Among them the bidirectional marks, embeddings, overrides and isolates.
    for (const auto& range : kFormatCharacters)
        if (c >= range[0] && c <= range[1]) return true;
    return false;
}

template <class Text>
std::string FormatLine(const LogStamp& s, const Text& text) {
    char stamp[40];
    std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%02d.%03d ", s.year, s.month, s.day, s.hour,
                  s.minute, s.second, s.millisecond);
    static const char kHex[] = "0123456789ABCDEF";
    using Unit = typename Text::value_type;
    // The limit counts units before escaping, so the finished line can be longer: one control
    // character becomes six characters.
    const Text cut = text.substr(0, kLogTextLimit);
    Text shown;
    for (size_t i = 0; i < cut.size(); ++i) {
        // UTF-16 units, or whole code points where wchar_t has 32 bits.
        char32_t c = static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(cut[i]));
        size_t units = 1;
        // A high surrogate without its low half, such as one left last by the cut, is handled as a
        // single unit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < cut.size()) {
            const char32_t low = static_cast<std::uint16_t>(cut[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For 0xDB40 and 0xDC01 this is 0x10000 + 0xD0000 + 1 = U+E0001, a format
                // character, shown as "\U000E0001".
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                units = 2;
            }
        }
        if (!IsEscapedInLog(c)) {
            shown.append(cut, i, units);
        } else {
            // "\uXXXX" in the BMP, "\U00XXXXXX" above it.
            const int digits = c > 0xFFFF ? 8 : 4;
            shown += static_cast<Unit>('\\');
            shown += static_cast<Unit>(c > 0xFFFF ? 'U' : 'u');
            for (int d = digits - 1; d >= 0; --d) shown += static_cast<Unit>(kHex[(c >> (4 * d)) & 15]);
        }
        i += units - 1;
    }
    return stamp + Utf8Encode(shown) + "\r\n";
}

}  // namespace

std::string FormatLogLine(const LogStamp& s, const std::wstring& text) { return FormatLine(s, text); }

std::string FormatLogLine(const LogStamp& s, const std::u16string& text) { return FormatLine(s, text); }

std::wstring AddressWithoutQuery(const std::wstring& url) {
    // The query goes first, so that a "/", "@" or "://" inside it cannot be taken for part of the
    // host.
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
    // A file may reach the limit exactly. Without the test for 0, a line longer than the limit
    // would move even an empty file aside.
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
    // Widened first, since negating the lowest int would overflow.
    const long long m = minutesEastOfUtc;
    const long long size = m < 0 ? -m : m;
    auto two = [](long long n) { return std::wstring(1, static_cast<wchar_t>(L'0' + n / 10 % 10)) + static_cast<wchar_t>(L'0' + n % 10); };
    // The sign comes from the minutes, not the hours, so -30 gives "UTC-00:30". Hours from 100 up
    // are written in full, as `two` keeps only the last two digits.
    return std::wstring(m < 0 ? L"UTC-" : L"UTC+") + (size / 60 >= 100 ? std::to_wstring(size / 60) : two(size / 60)) +
           L":" + two(size % 60);
}
