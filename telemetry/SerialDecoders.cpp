/*
 * Turns serial numbers in three raw layouts into wide text, and cuts the narrow text they may come
 * from out of a reply buffer. Identify data takes two steps: IdentifySerialWords builds the words,
 * then DecodeIdentifySerial splits them into characters. The functions share no state.
 */
#include "telemetry/SerialDecoders.h"

#include <cstring>

namespace {

// A byte as the drivers' text: a signed char widened to 16 bits.
wchar_t Widen(unsigned char byte) {
    // The sign extension shows from 0x80 up: 0xE9 becomes 0xFFE9, while 0x41 stays 0x41.
    return static_cast<wchar_t>(static_cast<unsigned short>(static_cast<short>(static_cast<signed char>(byte))));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // A character that is no hex digit counts as 0, so a malformed pair still gives a value.
    return 0;
}

}  // namespace

std::wstring DecodeIdentifySerial(const unsigned short words[10]) {
    std::wstring out;
    for (int i = 0; i < 10; ++i) {
        unsigned char bytes[2] = {static_cast<unsigned char>(words[i] >> 8), static_cast<unsigned char>(words[i])};
        for (unsigned char b : bytes) {
            if (b == 0) return out;
            if (b != ' ') out += Widen(b);
        }
    }
    return out;
}

std::wstring DecodeHexSerial(const char* text) {
    std::wstring out;
    if (!text) return out;
    size_t length = std::strlen(text);
    auto at = [&](size_t i) { return i < length ? text[i] : '\0'; };
    for (size_t group = 0; group < length; group += 4) {
        // Second pair before first: "32314443" gives "12CD". Past the end, `at` yields a zero
        // digit, so a short last group stays in bounds.
        const size_t pairs[2] = {group + 2, group};
        for (size_t p : pairs) {
            int value = HexDigit(at(p)) * 16 + HexDigit(at(p + 1));
            if (value != 0 && value != 0x20) out += Widen(static_cast<unsigned char>(value));
        }
    }
    return out;
}

std::wstring DecodeMediaSerial(const char* text) {
    std::wstring out;
    if (!text) return out;
    size_t length = std::strlen(text);
    for (size_t i = 0; i < length; i += 4) {
        if (text[i] != ' ') out += Widen(static_cast<unsigned char>(text[i]));
    }
    return out;
}

void IdentifySerialWords(const unsigned char* identify, unsigned short words[10]) {
    for (int i = 0; i < 10; ++i) {
        // Word 10 starts at byte 20. Bytes 0x42, 0x41 there make 0x4142, which
        // DecodeIdentifySerial reads as "AB".
        words[i] = static_cast<unsigned short>(identify[(10 + i) * 2] | identify[(10 + i) * 2 + 1] << 8);
    }
}

bool IsCountedSerial(const std::wstring& s) {
    return !s.empty() && ((s[0] >= L'0' && s[0] <= L'9') || (s[0] >= L'A' && s[0] <= L'Z') ||
                          (s[0] >= L'a' && s[0] <= L'z'));
}

std::string TextInBuffer(const unsigned char* buffer, size_t size, size_t offset) {
    // Checked first, so that `size - offset` below cannot wrap around.
    if (!buffer || offset >= size) return std::string();
    const unsigned char* start = buffer + offset;
    const void* end = std::memchr(start, 0, size - offset);
    size_t n = end ? static_cast<const unsigned char*>(end) - start : size - offset;
    return std::string(reinterpret_cast<const char*>(start), n);
}
