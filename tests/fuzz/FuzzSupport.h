// Shared by the fuzz targets: turning fuzz bytes into text, and decoders that do
// not come from the code under test (iconv for UTF-8, our own percent decoding).
#pragma once

#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// An oracle's verdict: libFuzzer saves the input of an abort as a crash.
#define FUZZ_CHECK(cond)                                                                      \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            std::fprintf(stderr, "oracle failed: %s at %s:%d\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

namespace fuzz {

// The fuzz input read front to back, so that text in a saved input reads as it is
// used and a dictionary word inserted by the fuzzer arrives whole. Past the end
// everything reads as zero or empty.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_p(data), m_left(size) {}
    size_t remaining_bytes() const { return m_left; }
    template <class T>
    T ConsumeIntegral() {
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(Byte()) << (8 * i);
        return static_cast<T>(v);
    }
    template <class T>
    T ConsumeIntegralInRange(T low, T high) {
        uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
        uint64_t v = ConsumeIntegral<uint32_t>();
        return span == 0 ? static_cast<T>(v) : static_cast<T>(static_cast<uint64_t>(low) + v % span);
    }
    bool ConsumeBool() { return Byte() & 1; }
    template <class T>
    std::vector<T> ConsumeBytes(size_t n) {
        n = std::min(n, m_left);
        std::vector<T> out(m_p, m_p + n);
        m_p += n;
        m_left -= n;
        return out;
    }
    template <class T>
    std::vector<T> ConsumeRemainingBytes() { return ConsumeBytes<T>(m_left); }
    // Up to `max` characters, ended by a 0xFF byte or the input's end.
    std::string ConsumeRandomLengthString(size_t max) {
        std::string out;
        while (out.size() < max && m_left) {
            unsigned char b = Byte();
            if (b == 0xFF) break;
            out += static_cast<char>(b);
        }
        return out;
    }

private:
    unsigned char Byte() {
        if (!m_left) return 0;
        --m_left;
        return *m_p++;
    }
    const uint8_t* m_p;
    size_t m_left;
};

// Up to `max` UTF-16 code units. Most bytes stand for themselves, so ASCII
// structure (separators, keywords from the corpus) survives mutation; a byte from
// 0xF0 up takes the next two bytes as any 16-bit unit, surrogates included.
inline std::u16string TakeUtf16(Input& in, size_t max) {
    std::u16string out;
    while (out.size() < max && in.remaining_bytes() > 0) {
        unsigned char b = in.ConsumeIntegral<unsigned char>();
        if (b == 0xFF) break;  // ends this string
        if (b >= 0xF0) {
            out += static_cast<char16_t>(in.ConsumeIntegral<uint16_t>());
        } else {
            out += static_cast<char16_t>(b);
        }
    }
    return out;
}

// Wide text as the product sees it on Windows: one wchar_t per UTF-16 unit.
inline std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

inline std::wstring TakeWide(Input& in, size_t max) { return Wide(TakeUtf16(in, max)); }

// The code points a UTF-8 encoder must produce for UTF-16 units: pairs combined,
// every unpaired surrogate U+FFFD (Unicode's rule for ill-formed UTF-16).
inline std::u32string CodePointsOfUtf16(const std::u16string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t u = s[i];
        bool high = u >= 0xD800 && u < 0xDC00;
        if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            out += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            out += U'\uFFFD';
        } else {
            out += u;
        }
    }
    return out;
}

// The same for wide text on this platform: UTF-16 where wchar_t has 16 bits,
// code points (surrogates and values beyond U+10FFFF replaced) where it has 32.
inline std::u32string CodePointsOfWide(const std::wstring& s) {
    if (sizeof(wchar_t) == 2) return CodePointsOfUtf16(std::u16string(s.begin(), s.end()));
    std::u32string out;
    for (wchar_t c : s) {
        char32_t u = static_cast<char32_t>(c);
        out += (u >= 0xD800 && u < 0xE000) || u > 0x10FFFF ? U'\uFFFD' : u;
    }
    return out;
}

// Strict UTF-8 decoding by the C library: false for anything ill-formed
// (overlong forms, encoded surrogates, truncated sequences).
inline bool DecodeUtf8(const std::string& utf8, std::u32string& out) {
    out.clear();
    if (utf8.empty()) return true;
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();
    std::vector<char> buffer(utf8.size() * 4 + 4);
    char* inp = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* outp = buffer.data();
    size_t outLeft = buffer.size();
    size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || inLeft != 0) return false;
    size_t n = (buffer.size() - outLeft) / 4;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(buffer.data()) + 4 * i;
        out += static_cast<char32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
    }
    return true;
}

inline bool Unreserved(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' ||
           c == L'.' || c == L'_' || c == L'~';
}

// RFC 3986 percent-decoding of a value that may hold only unreserved characters
// and %XX with upper-case digits; false for anything else.
inline bool PercentDecode(const std::wstring& value, std::string& bytes) {
    static const std::wstring kHex = L"0123456789ABCDEF";
    bytes.clear();
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == L'%') {
            if (i + 2 >= value.size()) return false;
            size_t hi = kHex.find(value[i + 1]), lo = kHex.find(value[i + 2]);
            if (hi == std::wstring::npos || lo == std::wstring::npos) return false;
            bytes += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (Unreserved(value[i])) {
            bytes += static_cast<char>(value[i]);
        } else {
            return false;
        }
    }
    return true;
}

// Whether a query value decodes back to exactly the code points of `original`.
inline bool DecodesTo(const std::wstring& value, const std::u32string& original) {
    std::string bytes;
    std::u32string decoded;
    return PercentDecode(value, bytes) && DecodeUtf8(bytes, decoded) && decoded == original;
}

// "k1=v1&k2=v2" as pairs, in order.
inline std::vector<std::pair<std::wstring, std::wstring>> SplitQuery(const std::wstring& query) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    size_t start = 0;
    for (;;) {
        size_t amp = query.find(L'&', start);
        std::wstring part = query.substr(start, amp == std::wstring::npos ? std::wstring::npos : amp - start);
        size_t eq = part.find(L'=');
        if (eq == std::wstring::npos)
            out.emplace_back(part, L"\x1");  // no "=": can never match a value
        else
            out.emplace_back(part.substr(0, eq), part.substr(eq + 1));
        if (amp == std::wstring::npos) break;
        start = amp + 1;
    }
    return out;
}

}  // namespace fuzz
