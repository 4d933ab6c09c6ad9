// The log line against a rule written here from Unicode's own tables: every code
// point of general category Cc, the two separators (Zl, Zp), every Bidi_Control code
// point and every one of general category Cf (as ICU's character data has it) is
// shown as "\u" and four upper-case hexadecimal digits, "\U" and eight above
// U+FFFF; every other code point stays itself. The line is decoded by iconv, not by
// the product. At start, every code point is checked once.
#include <unicode/uchar.h>

#include <cstdio>

#include "FuzzSupport.h"
#include "state/LogText.h"

namespace {

bool ReferenceEscaped(char32_t c) {
    const bool cc = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    const bool separator = c == 0x2028 || c == 0x2029;
    // Bidi_Control=Yes in PropList.txt.
    static const char32_t kBidiControl[] = {0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C,
                                            0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
    bool bidi = false;
    for (char32_t b : kBidiControl) bidi = bidi || b == c;
    const bool format = c <= 0x10FFFF && u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
    return cc || separator || bidi || format;
}

std::u32string ReferenceShown(const std::u16string& text) {
    std::u32string out;
    for (char32_t c : fuzz::CodePointsOfUtf16(text.substr(0, 1024))) {
        if (!ReferenceEscaped(c)) {
            out += c;
            continue;
        }
        char hex[16];
        if (c > 0xFFFF)
            std::snprintf(hex, sizeof(hex), "\\U%08X", static_cast<unsigned>(c));
        else
            std::snprintf(hex, sizeof(hex), "\\u%04X", static_cast<unsigned>(c));
        for (const char* p = hex; *p; ++p) out += static_cast<char32_t>(*p);
    }
    return out;
}

const LogStamp kStamp = {2026, 3, 5, 9, 7, 2, 45};
const std::string kPrefix = "2026-03-05 09:07:02.045 ";

// One line's text as the reference shows it.
bool LineShows(const std::u16string& text) {
    const std::string line = FormatLogLine(kStamp, text);
    if (line.compare(0, kPrefix.size(), kPrefix) != 0 || line.size() < kPrefix.size() + 2) return false;
    std::u32string shown;
    return fuzz::DecodeUtf8(line.substr(kPrefix.size(), line.size() - kPrefix.size() - 2), shown) &&
           shown == ReferenceShown(text);
}

}  // namespace

// Every code point but the surrogates, in lines of about 800 UTF-16 units (under the
// length limit), before any input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::u16string text;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c > 0xFFFF) {
            text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(c);
        }
        if (text.size() >= 800 || c == 0x10FFFF) {
            FUZZ_CHECK(LineShows(text));
            text.clear();
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    LogStamp stamp;
    stamp.year = in.ConsumeIntegralInRange<int>(1601, 9999);
    stamp.month = in.ConsumeIntegralInRange<int>(1, 12);
    stamp.day = in.ConsumeIntegralInRange<int>(1, 31);
    stamp.hour = in.ConsumeIntegralInRange<int>(0, 23);
    stamp.minute = in.ConsumeIntegralInRange<int>(0, 59);
    stamp.second = in.ConsumeIntegralInRange<int>(0, 59);
    stamp.millisecond = in.ConsumeIntegralInRange<int>(0, 999);
    std::u16string text = fuzz::TakeUtf16(in, 3000);

    const std::string line = FormatLogLine(stamp, text);
    char expectedStamp[32];
    std::snprintf(expectedStamp, sizeof(expectedStamp), "%04d-%02d-%02d %02d:%02d:%02d.%03d ", stamp.year,
                  stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second, stamp.millisecond);
    const std::string prefix = expectedStamp;
    FUZZ_CHECK(line.size() >= prefix.size() + 2);
    FUZZ_CHECK(line.compare(0, prefix.size(), prefix) == 0);
    // One line: its only CR and LF are its end.
    FUZZ_CHECK(line.compare(line.size() - 2, 2, "\r\n") == 0);
    FUZZ_CHECK(line.find_first_of("\r\n") == line.size() - 2);

    std::u32string shown;
    FUZZ_CHECK(fuzz::DecodeUtf8(line.substr(prefix.size(), line.size() - prefix.size() - 2), shown));
    FUZZ_CHECK(shown == ReferenceShown(text));
    // Whatever the text, nothing of the reference set reaches the file.
    for (char32_t c : shown) FUZZ_CHECK(!ReferenceEscaped(c));
    return 0;
}
