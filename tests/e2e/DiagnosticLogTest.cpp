// The diagnostic log of the real exe, Tarnlet.log in the data folder: what a normal
// run, a report run and an upgrade write there, and what it must never hold.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <memory>
#include <vector>

#include "LauncherFixture.h"
#include "StandIn.h"
#include "StandInRegistration.h"
#include "driver/Driver.h"
#include "support/Process.h"
#include "support/Site.h"

using namespace testing_support;
using namespace e2e;

namespace {

// Local time's offset from UTC as this process's two clocks show it, to the quarter
// hour ("UTC+08:00"); the launcher runs with the same environment.
std::string UtcOffset() {
    FILETIME utc;
    ::GetSystemTimeAsFileTime(&utc);
    SYSTEMTIME localTime;
    ::GetLocalTime(&localTime);
    FILETIME local;
    ::SystemTimeToFileTime(&localTime, &local);
    auto ticks = [](const FILETIME& f) { return static_cast<long long>((ULONGLONG(f.dwHighDateTime) << 32) | f.dwLowDateTime); };
    const long long quarterHour = 15LL * 60 * 10000000;
    long long quarters = (ticks(local) - ticks(utc) + (ticks(local) >= ticks(utc) ? quarterHour / 2 : -quarterHour / 2)) /
                         quarterHour;
    long long minutes = quarters * 15;
    char text[16];
    std::snprintf(text, sizeof(text), "UTC%c%02lld:%02lld", minutes < 0 ? '-' : '+', (minutes < 0 ? -minutes : minutes) / 60,
                  (minutes < 0 ? -minutes : minutes) % 60);
    return text;
}

std::string StartLine(const std::string& mode) {
    return "start: " + mode + " run, version 2.0.0.0, times in " + UtcOffset();
}

// The site's address as the log shows it: scheme, host and port.
std::string Site() { return Narrow(SiteUrl(L"")); }

// While it lives, Wine's loader refuses the DLL to the launcher: an empty override
// under the program's own key disables it, as WINEDLLOVERRIDES=<dll>= does.
class DllDisabled {
public:
    explicit DllDisabled(const wchar_t* dll) : m_dll(dll) {
        HKEY key = nullptr;
        EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (!key) return;
        EXPECT_EQ(::RegSetValueExW(key, dll, 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t)),
                  ERROR_SUCCESS);
        ::RegCloseKey(key);
    }
    ~DllDisabled() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, m_dll); }
    DllDisabled(const DllDisabled&) = delete;
    DllDisabled& operator=(const DllDisabled&) = delete;

private:
    static constexpr const wchar_t* kKey = L"Software\\Wine\\AppDefaults\\QuoviTarnlet.exe\\DllOverrides";
    const wchar_t* m_dll;
};

class LogTestBase : public LauncherFixture {
protected:
    void SetUp() override {
        LauncherFixture::SetUp();
        MakeDataFolder();
    }
    static std::wstring LogPath() { return DataFolder() + L"Tarnlet.log"; }
    // The log's events without their time stamps; each line must be whole and
    // stamped with today's local date.
    static std::vector<std::string> Events() {
        std::vector<std::string> events;
        std::string all = ReadFileBytes(LogPath());
        static const std::regex stamp("(\\d{4}-\\d\\d-\\d\\d) \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)");
        size_t start = 0;
        for (size_t end; (end = all.find("\r\n", start)) != std::string::npos; start = end + 2) {
            std::string line = all.substr(start, end - start);
            std::smatch m;
            if (!std::regex_match(line, m, stamp)) {
                ADD_FAILURE() << "not a log line: " << line;
                continue;
            }
            EXPECT_EQ(m[1].str(), Today()) << line;
            events.push_back(m[2].str());
        }
        EXPECT_EQ(start, all.size()) << "the log ends inside a line";
        return events;
    }
    static bool Has(const std::vector<std::string>& events, const std::string& event) {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    static bool Written(const std::string& event) { return Has(Events(), event); }
    // What the log may be sent with: no query, no user name, no GUID, no fingerprint.
    static void ExpectNothingPrivate(const std::vector<std::string>& events) {
        const std::string guid = Narrow(ReadIni(SettingsFile(), L"Install", L"GUID", L""));
        static const std::regex identifier("[0-9A-Fa-f]{32}");
        for (const std::string& e : events) {
            EXPECT_EQ(e.find('?'), std::string::npos) << e;
            EXPECT_EQ(e.find("player1"), std::string::npos) << e;
            EXPECT_EQ(e.find("username"), std::string::npos) << e;
            if (!guid.empty()) {
                EXPECT_EQ(e.find(guid), std::string::npos) << e;
            }
            EXPECT_FALSE(std::regex_search(e, identifier)) << e;
        }
    }
    DWORD RunToEnd(const std::wstring& args) {
        EXPECT_TRUE(launcher.Start(LauncherPath(), args));
        return launcher.Wait(kLongTimeout);
    }
};

// Runs with the stand-in as the page engine; ends each launcher as a player would.
class PageLog : public WithStandIn<LogTestBase> {
protected:
    // Starts on `loginUrl` and waits until the login window is in view, centred.
    driver::WindowInfo StartToLogin(const std::wstring& loginUrl) {
        return StartToLoginUntil(loginUrl, L"",
                                 [](const driver::WindowInfo& w) { return w.rect.left == LoginCentred().x; });
    }
};

// A first run: the page, the failed version file, the public address and the active
// report, the game entry and the end, in that order of start and end.
TEST_F(PageLog, NormalRunLogsItsEvents) {
    driver::WindowInfo login =
        StartToLogin(SiteUrl(L"/page?title=login&inputs=text:username:player1&entry=1"));
    ASSERT_TRUE(WaitFor([&] { return SiteRequests("/controller/istat.controller.php") >= 1; }));
    // The window is in view from the start: the page is entered once it is in its place.
    HWND page = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        RECT r = {};
        page = FindStandInWindow(login.hwnd);
        return page && ::GetWindowRect(page, &r) && r.left - login.rect.left == 328 && r.top - login.rect.top == 187;
    }));
    SendStandIn(page, kStandInClick, SiteUrl(L"/page/entergame_pc.php?title=game&sid=9&username=player1"));
    ASSERT_TRUE(WaitFor([&] {
        for (const driver::WindowInfo& w : Windows())
            if (w.hwnd != login.hwnd && w.visible) return true;
        return false;
    }));
    ASSERT_TRUE(WaitFor([&] { return Written("active report " + Site() + "/controller/istat.controller.php: ok"); }));
    driver::Post(login.hwnd, WM_CLOSELAUNCHER);
    ASSERT_EQ(launcher.Wait(kTimeout), 0u);
    // Nothing reads the report's reply, and nothing of it stays.
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    EXPECT_FALSE(FileExists(std::wstring(temp) + L"ActiveStat.tmp"));

    std::vector<std::string> events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), StartLine("normal"));
    EXPECT_EQ(events.back(), "shut-down, exit code 0");
    for (const std::string& e : {
             "login page " + Site() + "/page: loaded",
             // No version file on the site: the server answers 404.
             "version file " + Site() + "/Quovi/orv/official/app.ini: HTTP error status",
             "public address " + Site() + "/ic.asp: ok",
             "active report " + Site() + "/controller/istat.controller.php: ok",
             "game entered: " + Site() + "/page/entergame_pc.php",
         })
        EXPECT_TRUE(Has(events, e)) << e;
    ExpectNothingPrivate(events);
}

// A login page that fails: its address without the query, and the HTTP status or
// the error code.
TEST_F(PageLog, LoginPageFailureNamesStatusOrError) {
    struct Case {
        std::wstring url;
        std::string event;  // a regular expression
    } cases[] = {
        {SiteUrl(L"/status/404?username=player1"), "login page " + Site() + "/status/404: HTTP 404"},
        {SiteUrl(L"/status/503"), "login page " + Site() + "/status/503: HTTP 503"},
        {L"http://127.0.0.1:1/login?username=player1", "login page http://127\\.0\\.0\\.1:1/login: error 0x8[0-9A-F]{7}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        CleanProfile();
        MakeDataFolder();
        driver::WindowInfo login = StartToLogin(c.url);
        const std::regex expected(c.event);
        EXPECT_TRUE(WaitFor([&] {
            for (const std::string& e : Events())
                if (std::regex_match(e, expected)) return true;
            return false;
        }));
        driver::Post(login.hwnd, WM_CLOSELAUNCHER);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
        ExpectNothingPrivate(Events());
    }
}

// The upgrade: the decision with its reason, the installer's download, its start
// and the end of the launcher.
TEST_F(PageLog, UpgradeLogsDecisionDownloadAndStart) {
    PutSiteFile(L"app.ini", ReadFileBytes(ProgramFolder() + L"fixtures\\signed.ini"));
    PutSiteFile(L"Setup_Quoviorv.exe", ReadFileBytes(ProgramFolder() + L"recorder.exe"));
    StartToLogin(SiteUrl(L"/page?title=login&inputs=text:username:player1"));
    driver::WindowInfo box;
    ASSERT_TRUE(WaitFor([&] {
        for (const driver::WindowInfo& d : driver::Dialogs(launcher.Pid()))
            if (d.visible && d.title == L"升级提醒") return (box = d, true);
        return false;
    }));
    driver::Post(box.hwnd, WM_COMMAND, IDOK);
    ASSERT_EQ(launcher.Wait(kTimeout), 0u);

    std::vector<std::string> events = Events();
    const std::string expected[] = {
        StartLine("normal"),
        "version file " + Site() + "/Quovi/orv/official/app.ini: ok",
        "version check: file version \"2.0.0.1\", signed, due: upgrade offered",
        "upgrade download " + Site() + "/Quovi/orv/official/Setup_Quoviorv.exe: ok",
        "upgrade: installer matches the signed hash, started, attempt 1 of 3",
        "shut-down, exit code 0",
    };
    // In this order, with other events between them.
    auto at = events.begin();
    for (const std::string& e : expected) {
        at = std::find(at, events.end(), e);
        ASSERT_NE(at, events.end()) << e;
    }
    ExpectNothingPrivate(events);
}

// Version files that offer nothing say why, and a check that offers nothing deletes
// what a killed run left of an installer download.
TEST_F(PageLog, VersionCheckSaysWhyNothingIsOffered) {
    struct Case {
        const wchar_t* fixture;
        const wchar_t* lastUpgrade;  // LastUpgrade.ini's version, or null
        const wchar_t* attempts;     // and how many times it was started, or null
        const wchar_t* highest;      // the highest signed version seen before, or null
        std::string event;
        const wchar_t* highestAfter;  // what LastUpgrade.ini remembers then, or "-"
    } cases[] = {
        {L"fixtures\\other-key.ini", nullptr, nullptr, nullptr,
         "version check: file version \"2.0.0.1\", not signed, not offered: newer, but without a valid signature", L"-"},
        {L"fixtures\\signed.ini", L"2.0.0.2", nullptr, nullptr,
         "version check: file version \"2.0.0.1\", signed, not due: already started once (last upgrade \"2.0.0.2\")",
         L"2.0.0.1"},
        {L"fixtures\\signed.ini", L"2.0.0.1", L"3", nullptr,
         "version check: file version \"2.0.0.1\", signed, not due: the upgrade to \"2.0.0.1\" did not take in 3 "
         "attempts, not offered again",
         L"2.0.0.1"},
        {L"fixtures\\signed-20010.ini", nullptr, nullptr, nullptr,
         "version check: file version \"2.0.0.10\", signed, not due: malformed version, a part of more than one digit "
         "or more than four parts",
         L"-"},
        // The older signed file replayed after the signed 2.0.0.2 was seen: newer than
        // this launcher and never started, yet the line says it is not offered.
        {L"fixtures\\signed.ini", nullptr, nullptr, L"2.0.0.2",
         "version check: file version \"2.0.0.1\", signed, not offered: older than the signed \"2.0.0.2\" seen before",
         L"2.0.0.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        CleanProfile();
        MakeDataFolder();
        const std::wstring upgrade = DataFolder() + L"Upgrade\\";
        ::CreateDirectoryW(upgrade.c_str(), nullptr);
        if (c.lastUpgrade) WriteIni(upgrade + L"LastUpgrade.ini", L"version", L"lastUpgradeVer", c.lastUpgrade);
        if (c.attempts) WriteIni(upgrade + L"LastUpgrade.ini", L"version", L"lastUpgradeAttempts", c.attempts);
        if (c.highest) WriteIni(upgrade + L"LastUpgrade.ini", L"version", L"highestSignedVer", c.highest);
        // Part of an installer download, as a killed run leaves it.
        WriteFileBytes(upgrade + L"QuoviTarnletUpgrade.exe", ReadFileBytes(ProgramFolder() + L"recorder.exe").substr(0, 9000));
        PutSiteFile(L"app.ini", ReadFileBytes(ProgramFolder() + c.fixture));
        driver::WindowInfo login = StartToLogin(SiteUrl(L"/page?title=login"));
        EXPECT_TRUE(WaitFor([&] { return Written(c.event); }));
        EXPECT_TRUE(WaitFor([&] { return !FileExists(upgrade + L"QuoviTarnletUpgrade.exe"); }));
        // The line follows the deletion, from the log's own thread.
        EXPECT_TRUE(WaitFor([&] { return Written("upgrade: a leftover installer download deleted"); }));
        EXPECT_TRUE(driver::Dialogs(launcher.Pid()).empty());
        EXPECT_EQ(ReadIni(upgrade + L"LastUpgrade.ini", L"version", L"highestSignedVer", L"-"), c.highestAfter);
        // One line for the one decision, and it offers nothing.
        std::vector<std::string> events = Events();
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const std::string& e) { return e.rfind("version check: ", 0) == 0; }),
                  1);
        for (const std::string& e : events) EXPECT_EQ(e.find("due: upgrade offered"), std::string::npos) << e;
        driver::Post(login.hwnd, WM_CLOSELAUNCHER);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
    }
}

// A hostile version file that announces 300,000,000 bytes: refused before a byte of
// it is saved, logged as too large, nothing offered.
TEST_F(PageLog, OversizedVersionFileIsRefusedUnsaved) {
    PutSiteFile(L"app.ini.reply", "announce 300000000");
    driver::WindowInfo login = StartToLogin(SiteUrl(L"/page?title=login"));
    EXPECT_TRUE(WaitFor([&] { return Written("version file " + Site() + "/Quovi/orv/official/app.ini: larger than its limit"); }));
    EXPECT_FALSE(FileExists(DataFolder() + L"Upgrade\\app.ini"));
    EXPECT_TRUE(driver::Dialogs(launcher.Pid()).empty());
    driver::Post(login.hwnd, WM_CLOSELAUNCHER);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
}

// A system DLL that only a later step needs and that cannot load (missing, as
// bcrypt.dll is on Windows XP, or disabled here) fails that step alone: the
// launcher starts, shows its page and says why the step failed.
TEST_F(PageLog, ADllThatCannotLoadFailsOnlyTheStepThatNeedsIt) {
    struct Case {
        const wchar_t* dll;
        bool signedVersionFile;  // else the site has none: nothing to offer
        std::string event;
    } cases[] = {
        // No signature check without CNG: a signed file counts as unsigned.
        {L"bcrypt", true,
         "version check: file version \"2.0.0.1\", not signed, not offered: newer, but without a valid signature"},
        // No adapters without the IP Helper: the report still goes out.
        {L"iphlpapi", false, "active report " + Site() + "/controller/istat.controller.php: ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.dll));
        CleanProfile();
        ClearSiteFiles();
        MakeDataFolder();
        if (c.signedVersionFile) PutSiteFile(L"app.ini", ReadFileBytes(ProgramFolder() + L"fixtures\\signed.ini"));
        // WINEDLLOVERRIDES=<dll>= in the form that reaches a program another Wine
        // program starts: the launcher's own overrides in the registry.
        DllDisabled disabled(c.dll);
        driver::WindowInfo login = StartToLogin(SiteUrl(L"/page?title=login&inputs=text:username:player1"));
        EXPECT_TRUE(WaitFor([&] { return Written(c.event); }));
        EXPECT_TRUE(driver::Dialogs(launcher.Pid()).empty());
        EXPECT_TRUE(launcher.Running());
        driver::Post(login.hwnd, WM_CLOSELAUNCHER);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
    }
}

// A log that cannot be written changes nothing: a folder stands where the file
// would be, and the run goes on as usual.
TEST_F(PageLog, UnwritableLogChangesNothingElse) {
    ASSERT_TRUE(::CreateDirectoryW(LogPath().c_str(), nullptr));
    driver::WindowInfo login = StartToLogin(SiteUrl(L"/page?title=login&inputs=text:username:player1"));
    EXPECT_TRUE(WaitFor([&] { return SiteRequests("/controller/istat.controller.php") >= 1; }));
    EXPECT_TRUE(WaitFor([&] { return SiteRequests("/Quovi/orv/official/app.ini") >= 1; }));
    driver::Post(login.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"1");
    EXPECT_FALSE(FileExists(LogPath() + L".1"));
}

using SystemControlLog = LogTestBase;

// A normal run without one of the DLLs that load with the browser control: oleaut32
// (its strings), urlmon (its feature controls) or wininet (which the control's
// fetches need). No page can come: the login window shows its network problem after
// the wait, and the launcher runs on until it is closed.
TEST_F(SystemControlLog, WithoutADllOfTheControlTheLoginWindowShowsItsProblem) {
    for (const wchar_t* dll : {L"oleaut32", L"urlmon", L"wininet"}) {
        SCOPED_TRACE(Narrow(dll));
        CleanProfile();
        MakeDataFolder();
        WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", SiteUrl(L"/page?title=login"));
        DllDisabled disabled(dll);
        ASSERT_TRUE(launcher.Start(LauncherPath()));
        ASSERT_TRUE(WaitUntil([&] { return Written("login page " + Site() + "/page: no answer in 8 s"); }, kLongTimeout));
        std::vector<driver::WindowInfo> windows;
        ASSERT_TRUE(WaitFor([&] {
            windows = Windows();
            return windows.size() == 1 && windows[0].visible && windows[0].rect.left == LoginCentred().x;
        }));
        EXPECT_TRUE(launcher.Running());
        EXPECT_TRUE(driver::Dialogs(launcher.Pid()).empty());
        driver::Post(windows[0].hwnd, WM_CLOSELAUNCHER);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
        EXPECT_EQ(Events().back(), "shut-down, exit code 0");
    }
}

using ManyStartsLog = LogTestBase;

// Twenty starts at once, in rounds: each start is one launcher process, and every
// line one of them queued before it ended is in the file, whole. One of them runs
// on, the others hand over to it and end.
TEST_F(ManyStartsLog, EveryLineOfSimultaneousStartsReachesTheFile) {
    const int kStarts = 20, kRounds = 5;
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", SiteUrl(L"/page?title=login"));
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ::DeleteFileW(LogPath().c_str());
        std::vector<std::unique_ptr<ChildProcess>> starts;
        for (int i = 0; i < kStarts; ++i) {
            starts.emplace_back(new ChildProcess);
            ASSERT_TRUE(starts.back()->Start(LauncherPath()));
        }
        // All but the running one end by themselves; then it is closed.
        ASSERT_TRUE(WaitUntil([&] {
            int running = 0;
            for (auto& p : starts) running += p->Running() ? 1 : 0;
            return running <= 1;
        }, 60000));
        for (auto& p : starts) {
            if (!p->Running()) continue;
            std::vector<driver::WindowInfo> windows;
            ASSERT_TRUE(WaitUntil([&] { return !(windows = driver::FindWindows(kClass, p->Pid())).empty(); }, kTimeout));
            for (const driver::WindowInfo& w : windows) driver::Post(w.hwnd, WM_CLOSELAUNCHER);
        }
        for (auto& p : starts) EXPECT_EQ(p->Wait(kTimeout), 0u);
        std::vector<std::string> events = Events();
        int startLines = 0, endLines = 0;
        for (const std::string& e : events) {
            startLines += e == StartLine("normal") ? 1 : 0;
            endLines += e == "shut-down, exit code 0" ? 1 : 0;
        }
        EXPECT_EQ(startLines, kStarts);
        EXPECT_EQ(endLines, kStarts);
    }
}

using ReportRunLog = LogTestBase;

// The report-only runs: their mode, the address lookup, the report's kind and
// result, the end; the same when the statistics service is down.
TEST_F(ReportRunLog, ReportRunsLogKindAndResult) {
    struct Case {
        const wchar_t* args;
        bool serviceDown;
        std::string mode, report;
    } cases[] = {
        {L"/setupsucc", false, "install report", "install report " + Site() + "/controller/istat.controller.php: ok"},
        {L"/uninstallsucc", false, "uninstall report",
         "uninstall report " + Site() + "/controller/istat.controller.php: ok"},
        {L"/setupsucc", true, "install report",
         "install report " + Site() + "/controller/istat.controller.php: HTTP error status"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        CleanProfile();
        ClearSiteFiles();
        MakeDataFolder();
        if (c.serviceDown) PutSiteFile(L"istat.controller.php.reply", "status 500");
        ASSERT_EQ(RunToEnd(c.args), 0u);
        std::vector<std::string> events = Events();
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0], StartLine(c.mode));
        EXPECT_EQ(events[1], "public address " + Site() + "/ic.asp: ok");
        EXPECT_EQ(events[2], c.report);
        EXPECT_EQ(events[3], "shut-down, exit code 0");
        ExpectNothingPrivate(events);
    }
}

// An echo reply without an address is logged as one, not as "ok"; one past its
// limit as too large.
TEST_F(ReportRunLog, EchoReplyWithoutAnAddressIsLoggedAsSuch) {
    struct Case {
        std::string reply;
        std::string event;
    } cases[] = {
        {"body:no address here [1.2.3.4]", "public address " + Site() + "/ic.asp: the reply held no address"},
        {"body:IP [1.2.3.4]" + std::string(70000, ' '), "public address " + Site() + "/ic.asp: larger than its limit"},
        {"body:IP [1.2.3.4]", "public address " + Site() + "/ic.asp: ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        CleanProfile();
        ClearSiteFiles();
        MakeDataFolder();
        PutSiteFile(L"ic.asp.reply", c.reply);
        ASSERT_EQ(RunToEnd(L"/setupsucc"), 0u);
        std::vector<std::string> events = Events();
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[1], c.event);
        EXPECT_EQ(events[2], "install report " + Site() + "/controller/istat.controller.php: ok");
    }
}

// A report run needs WinINet only for its requests and never makes a browser: with
// wininet.dll refused both requests fail as a lost connection would, and without
// urlmon.dll nothing changes. Either way the run ends by itself.
TEST_F(ReportRunLog, ReportRunWithoutAWebDllEndsWithItsResult) {
    struct Case {
        const wchar_t* dll;
        const char* result;
    } cases[] = {
        {L"wininet", "no connection"},
        {L"urlmon", "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.dll));
        CleanProfile();
        MakeDataFolder();
        DllDisabled disabled(c.dll);
        ASSERT_EQ(RunToEnd(L"/setupsucc"), 0u);
        std::vector<std::string> events = Events();
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[1], "public address " + Site() + "/ic.asp: " + c.result);
        EXPECT_EQ(events[2], "install report " + Site() + "/controller/istat.controller.php: " + c.result);
        EXPECT_EQ(events[3], "shut-down, exit code 0");
    }
}

// At 256 KB the log moves to Tarnlet.log.1, replacing the one before.
TEST_F(ReportRunLog, FullLogMovesAside) {
    const std::string full(256 * 1024 - 10, 'x');
    WriteFileBytes(LogPath(), full);
    WriteFileBytes(LogPath() + L".1", "the one before\r\n");
    ASSERT_EQ(RunToEnd(L"/setupsucc"), 0u);
    EXPECT_TRUE(ReadFileBytes(LogPath() + L".1") == full);
    std::vector<std::string> events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), StartLine("install report"));
    EXPECT_EQ(events.back(), "shut-down, exit code 0");
}

}  // namespace
