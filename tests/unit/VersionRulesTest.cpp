#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/VersionRules.h"

namespace {

TEST(VersionRules, UpgradeRange) {
    struct Case {
        const wchar_t* range;
        bool in;
    };
    const Case cases[] = {
        {L"", true},           {L"2000", true},          {L"1990-2005", true},  {L"1999,2000", true},
        {L"-2000", true},      {L"1990-1999,2001", false}, {L"2000-", false},   {L"1990-2000-2010", false},
        {L"1990-2000-2010,2000", true}, {L",,2000,", true}, {L"abc", false},    {L"2000-2000", true},
        {L"2001-1999", false}, {L" 2000", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsInUpgradeRange(c.range), c.in) << c.range;
}

TEST(VersionRules, UpgradeDecision) {
    struct Case {
        const wchar_t* current;
        const wchar_t* last;
        const wchar_t* range;
        bool due;
    };
    const Case cases[] = {
        {L"2.0.0.0", L"", L"", false},        // not newer than 2000
        {L"2.0.0.1", L"", L"", true},
        {L"2.0.0.1", L"2.0.0.1", L"", false},  // already started for it
        {L"2.0.0.1", L"2.0.0.0", L"", true},
        {L"2.0.1", L"", L"", false},           // 201
        {L"2.0.0.10", L"", L"", true},         // 20010
        {L"2.0.0.1beta", L"", L"", true},      // leading digits
        {L"v2.0.0.1", L"", L"", false},        // no leading digits: 0
        {L"2.0.0.1", L"", L"1990-1999", false},
        {L"", L"", L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsOffered(DecideUpgrade(c.current, c.last, 1, c.range, 2000)), c.due) << c.current << " " << c.last;
    EXPECT_EQ(VersionNumber(L"2.0.0.10"), 20010);
}

// An older version file that was validly signed, replayed with its installer, is
// never offered once a newer signed one has been seen.
TEST(VersionRules, HighestSignedVersionHoldsBackReplays) {
    struct Case {
        const wchar_t* highest;
        const wchar_t* current;
        bool validlySigned;
        const wchar_t* highestAfter;
        bool atLeastHighest;  // with highestAfter
    };
    const Case cases[] = {
        {L"", L"2.0.0.1", true, L"2.0.0.1", true},            // the first signed file
        {L"", L"2.0.0.1", false, L"", true},                   // unsigned: nothing remembered
        {L"2.0.0.2", L"2.0.0.1", true, L"2.0.0.2", false},    // the replay
        {L"2.0.0.2", L"2.0.0.2", true, L"2.0.0.2", true},     // the same one again
        {L"2.0.0.2", L"2.0.0.3", true, L"2.0.0.3", true},
        {L"2.0.0.2", L"2.0.0.9", false, L"2.0.0.2", true},    // badly signed: never raises
        {L"2.0.0.2", L"2.0.0.10", true, L"2.0.0.10", true},   // 20010
        {L"2.0.0.10", L"2.0.0.9", true, L"2.0.0.10", false},
        {L"garbage", L"2.0.0.1", true, L"2.0.0.1", true},     // no number remembered: 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.highest) + L" " + c.current);
        std::wstring after = HighestSignedAfter(c.highest, c.current, c.validlySigned);
        EXPECT_EQ(after, c.highestAfter);
        EXPECT_EQ(IsAtLeastHighestSigned(c.current, after), c.atLeastHighest);
    }
}

TEST(VersionRules, SignedText) {
    EXPECT_EQ(SignedVersionText(L"2.0.0.1", L"1990-2005", L"ab12"), "2.0.0.1\n1990-2005\nab12");
    EXPECT_EQ(SignedVersionText(L"", L"", L""), "\n\n");
    EXPECT_EQ(SignedVersionText(L"\u7248", L"", L""), "\xE7\x89\x88\n\n");
}

TEST(VersionRules, Base64) {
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
        if (c.ok) EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.text;
    }
}

TEST(VersionRules, DerSignature) {
    // r = 0x01..0x20 (32 bytes, high bit clear), s = 0x80 followed by 31 bytes (needs a 0x00 pad).
    std::vector<unsigned char> r(32), s(32);
    for (int i = 0; i < 32; ++i) r[i] = static_cast<unsigned char>(i + 1), s[i] = static_cast<unsigned char>(0x80 + i);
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
    for (const auto& b : bad) EXPECT_FALSE(DerSignatureToP256(b, raw)) << b.size();
}

}  // namespace
