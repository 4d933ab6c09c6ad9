#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/SignatureEncoding.h"

namespace {

TEST(SignatureEncoding, Base64) {
    struct Case {
        const wchar_t* text;
        bool ok;
        const char* bytes;
    };
    const Case cases[] = {
        {L"", true, ""},           {L"Zg==", true, "f"},      {L"Zm8=", true, "fo"},  {L"Zm9v", true, "foo"},
        {L"Zm9v\r\nYmFy", true, "foobar"}, {L"Zm9", false, ""}, {L"Zm9v=", false, ""}, {L"Z===", false, ""},
        {L"Zg=a", false, ""},      {L"Zh==", false, ""},      {L"Zm9v!", false, ""},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> out;
        EXPECT_EQ(Base64Decode(c.text, out), c.ok) << c.text;
        if (c.ok) { EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.text; }
    }
}

TEST(SignatureEncoding, DerSignature) {
    // r = 0x01..0x20 (32 bytes, high bit clear), s = 0x80 followed by 31 bytes (needs a 0x00 pad).
    std::vector<unsigned char> r(32), s(32);
    for (int i = 0; i < 32; ++i) r[i] = static_cast<unsigned char>(i + 1), s[i] = static_cast<unsigned char>(0x80 + i);
    // The sequence length 0x45 is 69: two header bytes and 32 for r, then two header bytes and 33
    // for s with its pad.
    std::vector<unsigned char> der = {0x30, 0x45, 0x02, 0x20};
    der.insert(der.end(), r.begin(), r.end());
    der.push_back(0x02);
    der.push_back(0x21);
    der.push_back(0x00);
    der.insert(der.end(), s.begin(), s.end());
    std::vector<unsigned char> raw;
    ASSERT_TRUE(DerSignatureToP256(der, raw));
    std::vector<unsigned char> expected = r;
    expected.insert(expected.end(), s.begin(), s.end());
    EXPECT_EQ(raw, expected);

    // A short r is left-padded with zeros.
    std::vector<unsigned char> small = {0x30, 0x06, 0x02, 0x01, 0x05, 0x02, 0x01, 0x07};
    ASSERT_TRUE(DerSignatureToP256(small, raw));
    // Each integer ends at the end of its own 32-byte half, at index 31 and index 63. The vector
    // still held the previous result, which began with 1, so the zero at index 0 also shows that
    // it was replaced.
    EXPECT_EQ(raw[31], 5);
    EXPECT_EQ(raw[63], 7);
    EXPECT_EQ(raw[0], 0);

    // Malformed: wrong tags, lengths, trailing bytes, negative or over-long integers.
    std::vector<std::vector<unsigned char>> bad = {
        {},
        {0x31, 0x06, 0x02, 0x01, 0x05, 0x02, 0x01, 0x07},
        {0x30, 0x07, 0x02, 0x01, 0x05, 0x02, 0x01, 0x07},
        {0x30, 0x06, 0x02, 0x01, 0x85, 0x02, 0x01, 0x07},
        {0x30, 0x07, 0x02, 0x02, 0x00, 0x05, 0x02, 0x01, 0x07},
        {0x30, 0x08, 0x02, 0x01, 0x05, 0x02, 0x01, 0x07, 0x00, 0x00},
    };
    // The fifth entry has a zero byte in front of 5 that DER does not allow, since 5 is already
    // positive without it. In the last one the sequence length covers the two extra bytes, so
    // checking the outer length alone would not catch them.
    for (const auto& b : bad) EXPECT_FALSE(DerSignatureToP256(b, raw)) << b.size();
}

}  // namespace
