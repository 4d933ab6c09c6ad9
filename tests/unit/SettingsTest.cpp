#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <regex>
#include <string>

#include "InProcessProfile.h"
#include "app/Addresses.h"
#include "app/GlobalModule.h"
#include "build_config.h"

using namespace testing_support;

namespace {

// A fresh application object reads the settings as a start of the launcher does once
// its window exists, and counts the run as the start that goes on does.
class SettingsTest : public InProcessProfileTest {
protected:
    static std::unique_ptr<CGlobalModule> Read() {
        auto m = std::make_unique<CGlobalModule>();
        m->InitSettings();
        return m;
    }
    std::unique_ptr<CGlobalModule> Start() {
        auto m = Read();
        m->CountRun();
        return m;
    }
};

const std::wregex kTimePattern(L"\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}");

TEST_F(SettingsTest, FirstStartOnACleanProfile) {
    auto m = Start();
    EXPECT_EQ(m->m_nRunCount, 1);
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"1");
    std::wstring installTime = ReadIni(SettingsFile(), L"Install", L"InstallTime");
    ASSERT_TRUE(std::regex_match(installTime, kTimePattern)) << installTime;
    std::wstring day = installTime.substr(0, 4) + installTime.substr(5, 2) + installTime.substr(8, 2);
    EXPECT_EQ(m->m_strLoginUrl, std::wstring(TARNLET_GAME_SITE) +
                                    L"/game/index.php?uid=orv&refer=quovinetcom&regtimes=1&showlogintype=3"
                                    L"&version=2000&installtime=" + day);
    EXPECT_EQ(m->m_strVersionCheckUrl, std::wstring(TARNLET_DOWNLOAD_SITE) + L"/Quovi/orv/official/app.ini");
    EXPECT_EQ(m->m_strVersionDownloadUrl,
              std::wstring(TARNLET_DOWNLOAD_SITE) + L"/Quovi/orv/official/Setup_Quoviorv.exe");
    EXPECT_EQ(m->m_strRefer, L"");
    EXPECT_EQ(m->m_strUid, L"");
    EXPECT_EQ(m->m_nTopMost, 0);
    EXPECT_EQ(m->CountRunOnce(), 1);  // counted once per start
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"1");
}

// The module is built before the login window, and the profile's files are read only
// once it exists: building it reads nothing, not even a settings file that says
// otherwise at every point.
TEST_F(SettingsTest, BuildingTheModuleReadsNoSettings) {
    CreateFolderPath(GetDataFolder().c_str());
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", L"http://h.example/login");
    WriteIni(SettingsFile(), L"Common", L"VersionCheck", L"http://h.example/app.ini");
    WriteIni(SettingsFile(), L"Common", L"VersionDownLoad", L"http://h.example/Setup.exe");
    WriteIni(SettingsFile(), L"Common", L"Refer", L"r1");
    WriteIni(SettingsFile(), L"Common", L"UID", L"u1");
    WriteIni(SettingsFile(), L"Common", L"TopMost", L"1");
    WriteIni(SettingsFile(), L"Install", L"InstallTime", L"2014-03-05 10:20:30");
    auto m = std::make_unique<CGlobalModule>();
    EXPECT_EQ(m->m_strLoginUrl, L"");
    EXPECT_EQ(m->m_strVersionCheckUrl, L"");
    EXPECT_EQ(m->m_strVersionDownloadUrl, L"");
    EXPECT_EQ(m->m_strRefer, L"");
    EXPECT_EQ(m->m_strUid, L"");
    EXPECT_EQ(m->m_nTopMost, 0);
    // The same file, read when the start asks (each value's reading has its own tests).
    m->InitSettings();
    EXPECT_EQ(m->m_strLoginUrl, L"http://h.example/login?version=2000&installtime=20140305");
    EXPECT_EQ(m->m_nTopMost, 1);
}

// Reading the settings does not count the run: a start that then hands over to a
// running launcher is no run, and the first run is announced by the one that stays.
TEST_F(SettingsTest, ReadingTheSettingsCountsNoRun) {
    WriteIni(SettingsFile(), L"Install", L"InstallTime", L"2014-03-05 10:20:30");
    auto m = Read();
    EXPECT_EQ(m->m_nRunCount, 0);
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"<missing>");
    m->CountRun();
    EXPECT_EQ(m->m_nRunCount, 1);
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"1");
    EXPECT_NE(m->m_strLoginUrl.find(L"&regtimes=1"), std::wstring::npos) << m->m_strLoginUrl;
    auto later = Read();
    EXPECT_NE(later->m_strLoginUrl.find(L"&regtimes=1"), std::wstring::npos) << later->m_strLoginUrl;
    later->CountRun();
    EXPECT_EQ(later->m_nRunCount, 2);
    EXPECT_EQ(later->m_strLoginUrl.find(L"&regtimes=1"), std::wstring::npos) << later->m_strLoginUrl;
}

// Reading the settings on a clean profile writes nothing (no settings file comes to
// be); the install time is saved with the count, in the same update, and the first
// run is announced once both are.
TEST_F(SettingsTest, ReadingTheSettingsWritesNothing) {
    auto m = Read();
    EXPECT_FALSE(FileExists(SettingsFile()));
    EXPECT_EQ(m->m_nRunCount, 0);
    m->CountRun();
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"1");
    std::wstring installTime = ReadIni(SettingsFile(), L"Install", L"InstallTime");
    ASSERT_TRUE(std::regex_match(installTime, kTimePattern)) << installTime;
    std::wstring day = installTime.substr(0, 4) + installTime.substr(5, 2) + installTime.substr(8, 2);
    EXPECT_NE(m->m_strLoginUrl.find(L"&regtimes=1"), std::wstring::npos) << m->m_strLoginUrl;
    EXPECT_EQ(m->m_strLoginUrl.substr(m->m_strLoginUrl.size() - 8), day) << m->m_strLoginUrl;
}

TEST_F(SettingsTest, LaterStartsCountUpAndDropTheFirstRunMarker) {
    // A fixed time makes the date in the address predictable, and the check further down shows
    // that later starts do not replace it.
    WriteIni(SettingsFile(), L"Install", L"InstallTime", L"2014-03-05 10:20:30");
    // This object is destroyed at once. It serves only to store a count of 1, which the next start
    // then raises to 2.
    Start();
    auto m = Start();
    EXPECT_EQ(m->m_nRunCount, 2);
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"2");
    EXPECT_EQ(m->m_strLoginUrl, std::wstring(TARNLET_GAME_SITE) +
                                    L"/game/index.php?uid=orv&refer=quovinetcom&showlogintype=3"
                                    L"&version=2000&installtime=20140305");
    EXPECT_EQ(ReadIni(SettingsFile(), L"Install", L"InstallTime"), L"2014-03-05 10:20:30");
    Start();
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"3");
}

TEST_F(SettingsTest, ConfiguredValues) {
    struct Case {
        const wchar_t* gameLoginUrl;
        const wchar_t* installTime;
        const wchar_t* runCount;
        const wchar_t* expected;
    };
    // An address without a query gets "?" before the version, one with a query gets "&". The
    // marker regtimes=1 is never added to a configured address; it stays on a first run and is
    // taken out on a later one, as the third case shows. The date is the stored text up to the
    // space without its dashes, so "14-3-5" gives "1435".
    const Case cases[] = {
        {L"http://h.example/login", L"2014-03-05 10:20:30", nullptr,
         L"http://h.example/login?version=2000&installtime=20140305"},
        {L"http://h.example/l?a=1&regtimes=1", L"2014-03-05 10:20:30", nullptr,
         L"http://h.example/l?a=1&regtimes=1&version=2000&installtime=20140305"},
        {L"http://h.example/l?a=1&regtimes=1", L"2014-03-05 10:20:30", L"4",
         L"http://h.example/l?a=1&version=2000&installtime=20140305"},
        {L"http://h.example/l?a", L"14-3-5", L"1", L"http://h.example/l?a&version=2000&installtime=1435"},
    };
    for (const Case& c : cases) {
        // Without this the counter saved by the previous case would turn a first run into a later
        // one. The data folder goes with the profile and has to be made again before anything is
        // written.
        CleanProfile();
        CreateFolderPath(GetDataFolder().c_str());
        WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", c.gameLoginUrl);
        WriteIni(SettingsFile(), L"Install", L"InstallTime", c.installTime);
        if (c.runCount) WriteIni(SettingsFile(), L"Common", L"RunCount", c.runCount);  // none: a first run
        EXPECT_EQ(Start()->m_strLoginUrl, c.expected) << c.gameLoginUrl;
    }
    // The last case's profile stays in place; each of these keys replaces one default.
    WriteIni(SettingsFile(), L"Common", L"VersionCheck", L"http://v/app.ini");
    WriteIni(SettingsFile(), L"Common", L"VersionDownLoad", L"http://v/setup.exe");
    WriteIni(SettingsFile(), L"Common", L"Refer", L"ref1");
    WriteIni(SettingsFile(), L"Common", L"UID", L"u2");
    WriteIni(SettingsFile(), L"Common", L"TopMost", L"1");
    auto m = Start();
    EXPECT_EQ(m->m_strVersionCheckUrl, L"http://v/app.ini");
    EXPECT_EQ(m->m_strVersionDownloadUrl, L"http://v/setup.exe");
    EXPECT_EQ(m->m_strRefer, L"ref1");
    EXPECT_EQ(m->m_strUid, L"u2");
    EXPECT_EQ(m->m_nTopMost, 1);
}

// Only a missing counter makes a first run. One that cannot be read as a number from
// 1 to 2^31-1 counts as a later run and starts again at 2; the system's integer
// reading (leading digits) decides what "7x" is.
TEST_F(SettingsTest, DamagedCounters) {
    struct Case {
        const wchar_t* stored;
        int runCount;
    };
    // "7x" reads as 7 and becomes 8. The last two cases show the ceiling: 2147483646 still goes up
    // by one, but 2147483647 stays, since one more would overflow an int.
    const Case cases[] = {{L"abc", 2},        {L"7x", 8},         {L"-5", 2},          {L"0", 2},
                          {L"", 2},           {L"4294967295", 2}, {L"99999999999", 2}, {L"2147483648", 2},
                          {L"99999999999999999999", 2},           {L"2147483646", 2147483647},
                          {L"2147483647", 2147483647}};
    const std::wstring marker = L"&regtimes=1";
    for (const Case& c : cases) {
        WriteIni(SettingsFile(), L"Common", L"RunCount", c.stored);
        auto m = Start();
        EXPECT_EQ(m->m_nRunCount, c.runCount) << c.stored;
        // The repaired count is also saved, so the damaged text does not survive the start.
        EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), std::to_wstring(c.runCount)) << c.stored;
        EXPECT_EQ(m->m_strLoginUrl.find(marker), std::wstring::npos) << c.stored;
    }
}

// A first run whose count cannot be saved is not announced as one: every start
// would announce it again.
TEST_F(SettingsTest, UnsavedFirstRunIsALaterRun) {
    CleanProfile();
    WriteFileBytes(AppDataFolder() + L"Quovi", "not a folder");
    auto m = Start();
    EXPECT_NE(m->CountRunOnce(), 1);
    EXPECT_EQ(m->m_strLoginUrl.find(L"&regtimes=1"), std::wstring::npos) << m->m_strLoginUrl;
    EXPECT_FALSE(FileExists(SettingsFile()));
}

TEST_F(SettingsTest, GarbageSettingsFileGivesDefaults) {
    std::string junk = "[Common]\r\nGameLoginUrl\r\n=\r\n\x01\x02\x03[[[]]]\r\nTopMost=yes\r\n";
    // 31 and 90 share no factor, so the loop goes through all 90 characters from space to "y",
    // brackets and equals signs among them, in one very long line.
    for (int i = 0; i < 20000; ++i) junk += static_cast<char>(' ' + (i * 31) % 90);
    // The empty file and the junk both lack a RunCount key, so each counts as a first run although
    // a file exists. "TopMost=yes" has no leading digits and reads as 0.
    for (const std::string& content : {std::string(), junk}) {
        CleanProfile();
        CreateFolderPath(GetDataFolder().c_str());
        WriteFileBytes(SettingsFile(), content);
        auto m = Start();
        EXPECT_EQ(m->m_nTopMost, 0);
        EXPECT_EQ(m->m_strVersionCheckUrl, DefaultVersionCheckUrl());
        EXPECT_EQ(m->m_strVersionDownloadUrl, DefaultVersionDownloadUrl());
        EXPECT_EQ(m->m_nRunCount, 1);
        // Only the beginning is compared, because the install date that follows depends on the day
        // of the run. rfind with position 0 matches at the start or not at all.
        EXPECT_EQ(m->m_strLoginUrl.rfind(DefaultLoginUrl() + L"&version=2000&installtime=", 0), 0u)
            << m->m_strLoginUrl;
    }
}

TEST_F(SettingsTest, PayUrlFromServerAndUser) {
    auto m = Start();
    EXPECT_EQ(m->GetPayUrl(), std::wstring(TARNLET_PAY_SITE) + L"/select.php?gamename=orv&gameserver=&username=");
    m->m_strGameServer = L"s12";
    m->m_strUserName = L"bob&gameserver=x";
    // The address is built from the members at the time of the call. "&" and "=" in the user name
    // are escaped as %26 and %3D; unescaped, this name would add a second gameserver parameter.
    EXPECT_EQ(m->GetPayUrl(),
              std::wstring(TARNLET_PAY_SITE) + L"/select.php?gamename=orv&gameserver=s12&username=bob%26gameserver%3Dx");
}

}  // namespace
