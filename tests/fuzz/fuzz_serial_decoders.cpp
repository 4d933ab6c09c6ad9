// Disk serial decoders against the decoding rules written out here, and hex
// serials encoded here and decoded back.
#include <cctype>
#include <cstring>

#include "FuzzSupport.h"
#include "telemetry/SerialDecoders.h"

namespace {

// A driver's byte as text: a signed char widened to 16 bits.
wchar_t Char16(unsigned char b) { return static_cast<wchar_t>(b < 0x80 ? b : 0xFF00 | b); }

std::wstring ReferenceIdentify(const unsigned char* identify) {
    std::wstring out;
    for (int i = 20; i < 40; ++i) {
        // Little-endian words, high byte first: bytes 21, 20, 23, 22, ...
        unsigned char b = identify[i ^ 1];
        if (b == 0) break;
        if (b != ' ') out += Char16(b);
    }
    return out;
}

int HexValue(char c) {
    const char* digits = "0123456789abcdef";
    const char* upper = "0123456789ABCDEF";
    for (int k = 0; k < 16; ++k)
        if (c == digits[k] || c == upper[k]) return k;
    return 0;
}

std::wstring ReferenceHex(const std::string& text) {
    std::wstring out;
    auto at = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };
    for (size_t g = 0; g < (text.size() + 3) / 4; ++g) {
        for (size_t pair : {g * 4 + 2, g * 4}) {
            int v = HexValue(at(pair)) * 16 + HexValue(at(pair + 1));
            if (v != 0 && v != 0x20) out += Char16(static_cast<unsigned char>(v));
        }
    }
    return out;
}

std::wstring ReferenceMedia(const std::string& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); i += 4)
        if (text[i] != ' ') out += Char16(static_cast<unsigned char>(text[i]));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    std::vector<unsigned char> identify = in.ConsumeBytes<unsigned char>(512);
    identify.resize(512);
    unsigned short words[10];
    IdentifySerialWords(identify.data(), words);
    FUZZ_CHECK(DecodeIdentifySerial(words) == ReferenceIdentify(identify.data()));

    std::string text = in.ConsumeRandomLengthString(300);
    text = text.substr(0, text.find('\0'));
    FUZZ_CHECK(DecodeHexSerial(text.c_str()) == ReferenceHex(text));
    FUZZ_CHECK(DecodeMediaSerial(text.c_str()) == ReferenceMedia(text));
    FUZZ_CHECK(DecodeHexSerial(nullptr).empty() && DecodeMediaSerial(nullptr).empty());
    std::wstring serial = DecodeHexSerial(text.c_str());
    bool counted = !serial.empty() && serial[0] < 0x80 && std::isalnum(static_cast<unsigned char>(serial[0]));
    FUZZ_CHECK(IsCountedSerial(serial) == counted);

    // Bytes written as a storage query writes them, two per group of four digits,
    // the second byte first, decode back less their zeros and spaces.
    std::vector<unsigned char> bytes = in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<size_t>(0, 40));
    if (bytes.size() % 2) bytes.push_back(0);
    std::string hex;
    std::wstring expected;
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); i += 2) {
        for (unsigned char b : {bytes[i + 1], bytes[i]}) {
            hex += kDigits[b >> 4];
            hex += kDigits[b & 15];
        }
        for (unsigned char b : {bytes[i], bytes[i + 1]})
            if (b != 0 && b != 0x20) expected += Char16(b);
    }
    FUZZ_CHECK(DecodeHexSerial(hex.c_str()) == expected);

    // Text in a reply buffer at any offset: up to the terminator or the end.
    std::vector<unsigned char> buffer = in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<size_t>(0, 64));
    size_t offset = in.ConsumeIntegralInRange<size_t>(0, 80);
    std::string found = TextInBuffer(buffer.data(), buffer.size(), offset);
    std::string expect;
    for (size_t i = offset; i < buffer.size() && buffer[i]; ++i) expect += static_cast<char>(buffer[i]);
    FUZZ_CHECK(found == expect);
    FUZZ_CHECK(TextInBuffer(nullptr, 10, 0).empty());
    return 0;
}
