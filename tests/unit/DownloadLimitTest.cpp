// The reading of an announced length, and the launcher's download limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "net/DownloadLimit.h"

namespace {

// Two tables try the edges of both steps: turning a header's text into a 64-bit number, and
// judging such a number against a limit. Digits too large for 64 bits still count as read and give
// the largest value, which the second step refuses under any limit.
TEST(DownloadLimit, AnnouncedLengthIsReadWholeOrRefused) {
    const std::uint64_t kLargest = 18446744073709551615ull;
    struct Case {
        const wchar_t* text;
        bool read;
        std::uint64_t length;
    } cases[] = {
        {L"0", true, 0},
        {L"65536", true, 65536},
        {L" \t42 ", true, 42},
        {L"4294967295", true, 4294967295ull},
        {L"4294967296", true, 4294967296ull},
        {L"18446744073709551615", true, kLargest},
        {L"18446744073709551616", true, kLargest},
        {L"99999999999999999999999999999999", true, kLargest},
        {L"", false, 0},
        {L"  ", false, 0},
        {L"-1", false, 0},
        {L"+5", false, 0},
        {L"12abc", false, 0},
        {L"1 2", false, 0},
        {L"0x10", false, 0},
        {L"10, 10", false, 0},
    };
    for (const Case& c : cases) {
        // A value no row expects, to show that refused text leaves the caller's number as it was.
        std::uint64_t length = 7;
        EXPECT_EQ(ParseContentLength(c.text, length), c.read) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(length, c.read ? c.length : 7u) << testing::PrintToString(std::wstring(c.text));
    }
}

// A limit of 0 sets no bound of its own, but 32 bits always do: 4294967295 fits with limit 0,
// while 4294967296 fails even under 8589934592.
TEST(DownloadLimit, LengthFitsTheRequestsLimitAndThirtyTwoBits) {
    struct Case {
        std::uint64_t length, limit;
        bool fits;
    } cases[] = {
        {65536, 65536, true},          {65537, 65536, false},           {0, 65536, true},
        {268435456, 268435456, true},  {268435457, 268435456, false},
        {4294967295ull, 0, true},      {4294967296ull, 0, false},       {4294967296ull, 8589934592ull, false},
    };
    for (const Case& c : cases) EXPECT_EQ(FitsDownloadLimit(c.length, c.limit), c.fits) << c.length << " " << c.limit;
}

}  // namespace
