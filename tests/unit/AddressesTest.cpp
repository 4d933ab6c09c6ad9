// The login and pay addresses the launch settings compose.
#include <gtest/gtest.h>

#include <string>

#include "app/Addresses.h"

namespace {

TEST(LoginUrl, Table) {
    const std::wstring site = L"http://g.example";
    const std::wstring def = site + L"/game/index.php?uid=orv&refer=quovinetcom&regtimes=1&showlogintype=3";
    struct Case {
        std::wstring configured;
        const wchar_t* installTime;
        int runCount;
        std::wstring expected;
    };
    const Case cases[] = {
        // First run keeps the first-run marker.
        {def, L"2014-03-05 10:20:30", 1,
         site + L"/game/index.php?uid=orv&refer=quovinetcom&regtimes=1&showlogintype=3&version=2000&installtime=20140305"},
        // Later runs lose it.
        {def, L"2014-03-05 10:20:30", 2,
         site + L"/game/index.php?uid=orv&refer=quovinetcom&showlogintype=3&version=2000&installtime=20140305"},
        // Install-report mode counts 0 and keeps it.
        {def, L"2014-03-05 10:20:30", 0,
         site + L"/game/index.php?uid=orv&refer=quovinetcom&regtimes=1&showlogintype=3&version=2000&installtime=20140305"},
        // A configured address without a query.
        {L"http://h/login", L"2015-12-31 23:59:59", 1, L"http://h/login?version=2000&installtime=20151231"},
        // Every occurrence goes, wherever it stands; the bare parameter is kept.
        {L"http://h/?a=1&regtimes=1&b=2&regtimes=1", L"2015-01-02 03:04:05", 5,
         L"http://h/?a=1&b=2&version=2000&installtime=20150102"},
        {L"http://h/?regtimes=1", L"2015-01-02 03:04:05", 3, L"http://h/?regtimes=1&version=2000&installtime=20150102"},
        // A marker that only forms once an inner one is gone goes too.
        {L"http://h/?a=1&reg&regtimes=1times=1", L"2015-01-02 03:04:05", 2,
         L"http://h/?a=1&version=2000&installtime=20150102"},
        {L"http://h/?a=1&reg&reg&regtimes=1times=1times=1&b", L"2015-01-02 03:04:05", 2,
         L"http://h/?a=1&b&version=2000&installtime=20150102"},
        {L"http://h/?a=1&regtimes=1&regtimes=1&", L"2015-01-02 03:04:05", 2,
         L"http://h/?a=1&&version=2000&installtime=20150102"},
        // The first run keeps the text as it is.
        {L"http://h/?a=1&reg&regtimes=1times=1", L"2015-01-02 03:04:05", 1,
         L"http://h/?a=1&reg&regtimes=1times=1&version=2000&installtime=20150102"},
        // A short install time is used whole, minus its hyphens; an empty one gives an empty value.
        {L"http://h/?q", L"2014-3-5", 2, L"http://h/?q&version=2000&installtime=201435"},
        {L"http://h/?q", L"", 2, L"http://h/?q&version=2000&installtime="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComposeLoginUrl(c.configured, c.installTime, c.runCount), c.expected) << c.configured;
}

TEST(PayUrl, EncodesNamesSoTheyCannotAddParameters) {
    EXPECT_EQ(ComposePayUrl(L"http://p", L"", L""), L"http://p/select.php?gamename=orv&gameserver=&username=");
    EXPECT_EQ(ComposePayUrl(L"http://p", L"s12", L"player1"),
              L"http://p/select.php?gamename=orv&gameserver=s12&username=player1");
    EXPECT_EQ(ComposePayUrl(L"http://p", L"s1&gamename=x", L"a&gameserver=evil#f"),
              L"http://p/select.php?gamename=orv&gameserver=s1%26gamename%3Dx&username=a%26gameserver%3Devil%23f");
}

}  // namespace
