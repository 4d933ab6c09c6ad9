#include "state/StringUtil.h"

#include <climits>
#include <cwchar>
#include <cwctype>

std::wstring ReplaceAll(std::wstring text, const std::wstring& find, const std::wstring& replacement) {
    if (find.empty()) return text;
    std::wstring::size_type pos = text.find(find);
    if (pos == std::wstring::npos) return text;
    // Built in one pass: replacing in place moves the rest of the text each time.
    std::wstring out;
    out.reserve(text.size());
    std::wstring::size_type from = 0;
    do {
        out.append(text, from, pos - from);
        out += replacement;
        // Continuing behind the match means occurrences do not overlap: "aaa" with "aa" replaced
        // by "X" gives "Xa".
        from = pos + find.size();
    } while ((pos = text.find(find, from)) != std::wstring::npos);
    out.append(text, from, std::wstring::npos);
    return out;
}

std::wstring RemoveAllNested(const std::wstring& text, const std::wstring& find) {
    if (find.empty()) return text;
    // Each character goes onto the result; whenever the result then ends with
    // `find`, that occurrence is dropped, so one that closes around it goes too.
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        out += c;
        // Before each step `out` holds no occurrence, so a new one can only end at the character
        // just added. For "aabb" less "ab": "aab" shrinks to "a", the next "b" makes "ab", and
        // nothing remains. Comparing the last character first spares most full comparisons.
        if (out.size() >= find.size() && c == find.back() &&
            out.compare(out.size() - find.size(), find.size(), find) == 0) {
            out.resize(out.size() - find.size());
        }
    }
    return out;
}

void SplitString(wchar_t delimiter, const std::wstring& text, std::list<std::wstring>& out) {
    std::wstring::size_type start = 0;
    for (;;) {
        std::wstring::size_type pos = text.find(delimiter, start);
        if (pos == std::wstring::npos) break;
        out.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    // After a trailing delimiter `start` equals the size and nothing is added: "a;;b;" split at
    // ";" gives "a", "" and "b".
    if (start < text.size()) out.push_back(text.substr(start));
}

int ParseInt(const std::wstring& text) {
    std::wstring::size_type i = 0;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    long long value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        any = true;
        // Once past INT_MAX + 1 the value stops growing, though the remaining digits are still
        // consumed. The largest possible result is 2147483648 * 10 + 9, well inside long long. The
        // bound is one above INT_MAX so that "-2147483648" is read exactly, while anything larger
        // stays large enough for the limits below to catch it.
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (text[i] - L'0');
    }
    if (!any) return 0;
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

static const wchar_t kHexLower[] = L"0123456789abcdef";
static const wchar_t kHexUpper[] = L"0123456789ABCDEF";

std::wstring ToHexString(const unsigned char bytes[16]) {
    std::wstring out;
    out.reserve(32);
    for (int i = 0; i < 16; ++i) {
        out += kHexLower[bytes[i] >> 4];
        out += kHexLower[bytes[i] & 0x0F];
    }
    return out;
}

// Writes exactly `digits` digits, highest first, with leading zeros: 0x1F with 4 digits uses
// shifts 12, 8, 4 and 0 and gives "001F". Bits above those digits are dropped.
static void AppendHex(std::wstring& out, unsigned long value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHexUpper[(value >> shift) & 0x0F];
}

std::wstring FormatGuidText(unsigned long data1, unsigned short data2, unsigned short data3,
                            const unsigned char data4[8]) {
    std::wstring out;
    out.reserve(36);
    AppendHex(out, data1, 8);
    out += L'-';
    AppendHex(out, data2, 4);
    out += L'-';
    AppendHex(out, data3, 4);
    out += L'-';
    for (int i = 0; i < 8; ++i) {
        // The first two bytes form the fourth group, the other six the last one.
        if (i == 2) out += L'-';
        AppendHex(out, data4[i], 2);
    }
    return out;
}

// Expects a code point already checked by EncodeUnits; surrogates and values above 0x10FFFF would
// be written as malformed UTF-8. The first byte carries the length and the top bits, each later
// one six bits: U+20AC gives E2 82 AC.
static void AppendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {
// Code units to UTF-8: 16-bit units are UTF-16, wider ones code points.
template <class Unit>
std::string EncodeUnits(const Unit* text, size_t size) {
    std::string utf8;
    utf8.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        unsigned long c = static_cast<unsigned long>(text[i]);
        // The test of `i + 1` comes before the read of the next unit, so a high surrogate at the
        // very end falls through to the replacement below.
        if (sizeof(Unit) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < size &&
            static_cast<unsigned long>(text[i + 1]) >= 0xDC00 && static_cast<unsigned long>(text[i + 1]) <= 0xDFFF) {
            // Each half gives ten bits: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // increment consumes the low half, which would otherwise be encoded again as a lone
            // one.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned long>(text[++i]) - 0xDC00);
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(utf8, c);
    }
    return utf8;
}
}  // namespace

std::string Utf8Encode(const std::wstring& text) { return EncodeUnits(text.data(), text.size()); }

std::string Utf8Encode(const std::u16string& text) { return EncodeUnits(text.data(), text.size()); }

std::wstring PercentEncode(const std::wstring& text) { return PercentEncodeUtf8(Utf8Encode(text)); }

std::wstring PercentEncodeUtf8(const std::string& utf8) {
    std::wstring out;
    // The bytes must be unsigned: as a signed char, one above 0x7F would be negative and index
    // outside the digit table. U+00E9 arrives as C3 A9 and leaves as "%C3%A9".
    for (unsigned char b : utf8) {
        bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                          b == '.' || b == '_' || b == '~';
        if (unreserved) {
            out += static_cast<wchar_t>(b);
        } else {
            out += L'%';
            out += kHexUpper[b >> 4];
            out += kHexUpper[b & 0x0F];
        }
    }
    return out;
}

bool CommandLineHasSwitch(const wchar_t* commandLine, const wchar_t* switchText) {
    if (!commandLine || !switchText) return false;
    return std::wcsstr(commandLine, switchText) != nullptr;
}

std::optional<std::wstring> CommandLineSwitchValue(const std::wstring& commandLine, const std::wstring& prefix) {
    if (prefix.empty()) return std::nullopt;
    auto space = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    for (size_t at = commandLine.find(prefix); at != std::wstring::npos; at = commandLine.find(prefix, at + 1)) {
        if (at != 0 && !space(commandLine[at - 1])) continue;
        size_t begin = at + prefix.size(), end = begin;
        while (end < commandLine.size() && !space(commandLine[end])) ++end;
        return commandLine.substr(begin, end - begin);
    }
    return std::nullopt;
}

std::wstring AbsoluteProgramPath(const std::wstring& registered) {
    std::wstring path = registered;
    const size_t first = path.find_first_not_of(L" \t");
    path.erase(0, first == std::wstring::npos ? path.size() : first);
    if (!path.empty() && path[0] == L'"') {
        const size_t close = path.find(L'"', 1);
        // An opening quote without a closing one gives no path at all.
        if (close == std::wstring::npos) return std::wstring();
        // Whatever follows the closing quote, such as arguments, is dropped here.
        path = path.substr(1, close - 1);
    }
    while (!path.empty() && (path.back() == L' ' || path.back() == L'\t')) path.pop_back();
    // More than three characters are required, so a bare drive root "C:\" is refused, as are
    // network paths and "C:name".
    const bool drive = path.size() > 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                       path[1] == L':' && path[2] == L'\\';
    if (!drive || path.find(L'"') != std::wstring::npos) return std::wstring();
    return path;
}
