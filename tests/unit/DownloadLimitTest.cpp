// The reading of an announced length, and the launcher's download limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

// A floor of 100 bytes in any 1000 ms; the windows are (t - 1000, t]. Each case gives
// what arrived (time, bytes so far) and when the pace then fails if nothing more
// comes, worked out by hand over the windows.
TEST(DownloadLimit, PaceFailsAtTheFirstWindowBelowTheFloor) {
    struct Arrival {
        std::uint64_t time, total;
    };
    struct Case {
        const char* what;
        std::vector<Arrival> arrivals;
        std::uint64_t failsAt;
    } cases[] = {
        {"nothing", {}, 1000},
        {"too little in the first window", {{500, 50}}, 1000},
        {"the floor at 500", {{500, 100}}, 1500},
        {"in two steps", {{200, 60}, {700, 120}}, 1200},
        {"a quick start lasts one window", {{10, 100000}}, 1010},
        {"a quick start, then a trickle", {{10, 100000}, {500, 100010}, {1000, 100020}}, 1010},
        {"steady at the floor", {{100, 10}, {200, 20}, {300, 30}, {400, 40}, {500, 50}, {600, 60}, {700, 70},
                                 {800, 80}, {900, 90}, {1000, 100}, {1100, 110}, {1200, 120}}, 1300},
        {"a burst, then the next just in time", {{100, 300}, {1050, 310}, {1100, 420}}, 2100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CReplyPace pace(1000, 100);
        for (const Arrival& a : c.arrivals) EXPECT_TRUE(pace.Arrived(a.time, a.total)) << a.time;
        EXPECT_EQ(pace.FailsAt(), c.failsAt);
    }
}

TEST(DownloadLimit, PaceRefusesAnArrivalAfterItFailed) {
    CReplyPace pace(1000, 100);
    EXPECT_TRUE(pace.Arrived(400, 100));
    EXPECT_TRUE(pace.Arrived(1400, 200));   // (400, 1400] held the floor
    EXPECT_EQ(pace.FailsAt(), 2400u);
    EXPECT_FALSE(pace.Arrived(2401, 300));  // (1401, 2401] held only what comes now
    CReplyPace none(0, 0);
    EXPECT_EQ(none.FailsAt(), CReplyPace::kNever);
    EXPECT_TRUE(none.Arrived(1000000, 1));
}

// A long reply keeps a bounded record: one sample per tenth of a second at most.
TEST(DownloadLimit, PaceOfALongFastReplyHoldsItsFloor) {
    CReplyPace pace(60000, 4096ull * 60);
    std::uint64_t total = 0;
    for (std::uint64_t t = 1; t <= 600000; t += 1) {
        total += 100;  // 100 KB/s, a block every millisecond
        ASSERT_TRUE(pace.Arrived(t, total)) << t;
    }
    // The last 60 s brought 6,000,000 bytes; the floor needs 245,760, the bytes of the
    // last 2.46 s or so: nothing more, and it fails about 57.5 s after the last byte.
    EXPECT_GE(pace.FailsAt(), 600000u + 57500u - 100u);
    EXPECT_LE(pace.FailsAt(), 600000u + 57600u);
}

}  // namespace
