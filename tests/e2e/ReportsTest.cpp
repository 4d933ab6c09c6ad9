// The report-only runs of the real exe against the test site: what reaches the
// statistics endpoint, and that the run always ends.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "driver/Driver.h"
#include "support/CleanProfileTest.h"
#include "support/Process.h"
#include "support/Site.h"

using namespace testing_support;

namespace {

const DWORD kTimeout = 30000;

std::string Narrow(const std::wstring& w) {
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
    return s;
}

std::string QueryOf(const std::string& line) {
    size_t at = line.find("\"query\": \"");
    if (at == std::string::npos) return std::string();
    at += 10;
    return line.substr(at, line.find('"', at) - at);
}

std::string ReplaceDashes(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return text;
}

std::string Today() {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    char text[16];
    std::snprintf(text, sizeof(text), "%04u-%02u-%02u", t.wYear, t.wMonth, t.wDay);
    return text;
}

class ReportsTest : public CleanProfileTest {
protected:
    void SetUp() override {
        CleanProfileTest::SetUp();
        ::CreateDirectoryW((AppDataFolder() + L"Quovi").c_str(), nullptr);
        ::CreateDirectoryW(DataFolder().c_str(), nullptr);
        m_logStart = SiteLog().size();
    }
    void TearDown() override {
        launcher.Kill();
        CleanProfileTest::TearDown();
    }
    // Runs the launcher with `args` to its end; its exit code.
    DWORD Run(const std::wstring& args) {
        EXPECT_TRUE(launcher.Start(ProgramFolder() + L"QuoviTarnlet.exe", args));
        return launcher.Wait(kTimeout);
    }
    // Queries of the statistics requests since the test began.
    std::vector<std::string> Reports() {
        std::vector<std::string> out;
        std::vector<std::string> log = SiteLog();
        for (size_t i = m_logStart; i < log.size(); ++i)
            if (log[i].find("\"path\": \"/controller/istat.controller.php\"") != std::string::npos)
                out.push_back(QueryOf(log[i]));
        return out;
    }
    int EchoRequests() {
        std::vector<std::string> log = SiteLog();
        int n = 0;
        for (size_t i = m_logStart; i < log.size(); ++i) n += log[i].find("\"path\": \"/ic.asp\"") != std::string::npos;
        return n;
    }
    // The query the install or active report must carry, with the values of this profile.
    std::string Expected(int ext1, const std::string& ext5, const std::string& userIp) {
        std::string guid = Narrow(ReadIni(SettingsFile(), L"Install", L"GUID"));
        return "item=5207wuc2hd&platform=quovinet&game_id=205&ext_1=" + std::to_string(ext1) + "&ext_2=" +
               m_refer + "&ext_3=" + m_uid + "&ext_4=" + guid + "&ext_5=" + ext5 + "&ext_6=2&user_ip=" + userIp +
               "&browser_type=2000";
    }
    static std::string Fingerprint(const std::string& query) {
        std::smatch m;
        static const std::regex pattern("&ext_5=([0-9a-f]{32})&");
        return std::regex_search(query, m, pattern) ? m[1].str() : std::string("<no fingerprint>");
    }

    ChildProcess launcher;
    size_t m_logStart = 0;
    std::string m_refer, m_uid;
};

TEST_F(ReportsTest, InstallReportCarriesTheValuesInTemplateOrder) {
    struct Case {
        const wchar_t* installType;  // null: not in the file
        int ext1;
    } cases[] = {{L"1", 3}, {nullptr, 2}, {L"0", 2}, {L"2", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext1);
        CleanProfile();
        ::CreateDirectoryW((AppDataFolder() + L"Quovi").c_str(), nullptr);
        ::CreateDirectoryW(DataFolder().c_str(), nullptr);
        m_refer = "ref7";
        m_uid = "u42";
        WriteIni(SettingsFile(), L"Common", L"Refer", L"ref7");
        WriteIni(SettingsFile(), L"Common", L"UID", L"u42");
        if (c.installType) WriteIni(SettingsFile(), L"Install", L"InstallType", c.installType);
        m_logStart = SiteLog().size();
        EXPECT_EQ(Run(L"/setupsucc"), 0u);
        ::Sleep(200);
        std::vector<std::string> reports = Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], Expected(c.ext1, Fingerprint(reports[0]), "127.0.0.1"));
        EXPECT_EQ(ReadIni(SettingsFile(), L"Install", L"GUID").size(), 32u);
    }
}

TEST_F(ReportsTest, UninstallReportsThePositionAndTheInstallDate) {
    const std::string today = Today();
    struct Case {
        std::wstring installTime;  // empty: not in the file
        int position;
        std::string date;
    } cases[] = {
        {std::wstring(today.begin(), today.end()) + L" 00:00:01", 1, ReplaceDashes(today)},
        {L"2020-01-02 03:04:05", 2, "20200102"},
        {L"", 1, ReplaceDashes(today)},  // created now, so installed today
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        CleanProfile();
        ::CreateDirectoryW((AppDataFolder() + L"Quovi").c_str(), nullptr);
        ::CreateDirectoryW(DataFolder().c_str(), nullptr);
        WriteIni(SettingsFile(), L"Install", L"GUID", L"6B29FC40-CA47-1067-B31D-00DD010662DA");
        if (!c.installTime.empty()) WriteIni(SettingsFile(), L"Install", L"InstallTime", c.installTime);
        m_logStart = SiteLog().size();
        EXPECT_EQ(Run(L"/uninstallsucc"), 0u);
        ::Sleep(200);
        std::vector<std::string> reports = Reports();
        ASSERT_EQ(reports.size(), 1u);
        const std::string& q = reports[0];
        EXPECT_EQ(q, "item=5207wuc2hd&platform=quovinet&game_id=205&ext_1=6&ext_2=&ext_3="
                     "&ext_4=6B29FC40-CA47-1067-B31D-00DD010662DA&ext_5=" + Fingerprint(q) +
                         "&ext_6=2&user_ip=127.0.0.1&browser_type=2000&position=" + std::to_string(c.position) +
                         "&ext_7=" + c.date);
    }
}

TEST_F(ReportsTest, UnreachableEchoPageReportsError) {
    PutSiteFile(L"ic.asp.reply", "reset");
    EXPECT_EQ(Run(L"/setupsucc"), 0u);
    ::Sleep(200);
    std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("&user_ip=error&"), std::string::npos) << reports[0];
}

TEST_F(ReportsTest, HostileEchoRepliesGiveAnAddressOrError) {
    struct Case {
        std::string reply;
        std::string userIp;
    } cases[] = {
        {"body:", "error"},
        {"body:IP []", "error"},
        {"body:no address here [1.2.3.4]", "error"},
        {"body:IP [1.2.3.4&ext_1=9#x] [5.6.7.8]", "1.2.3.4%26ext_1%3D9%23x"},
        {"body:" + std::string(2 << 20, '\x7F'), "error"},
        {"status 500", "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 40));
        PutSiteFile(L"ic.asp.reply", c.reply);
        m_logStart = SiteLog().size();
        EXPECT_EQ(Run(L"/setupsucc"), 0u);
        ::Sleep(200);
        std::vector<std::string> reports = Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("&user_ip=" + c.userIp + "&"), std::string::npos) << reports[0];
    }
}

TEST_F(ReportsTest, SettingsCannotChangeTheQuery) {
    // A Unicode settings file, so the profile functions keep the Chinese text.
    WriteFileBytes(SettingsFile(), std::string("\xFF\xFE", 2));
    WriteIni(SettingsFile(), L"Common", L"Refer", L"a&ext_1=9#frag");
    WriteIni(SettingsFile(), L"Common", L"UID", L"用户 1");
    EXPECT_EQ(Run(L"/setupsucc"), 0u);
    ::Sleep(200);
    std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("&ext_1=2&ext_2=a%26ext_1%3D9%23frag&ext_3=%E7%94%A8%E6%88%B7%201&ext_4="),
              std::string::npos)
        << reports[0];
}

TEST_F(ReportsTest, RunsEndWhenTheStatisticsServiceIsDown) {
    for (const char* reply : {"status 503", "reset"}) {
        SCOPED_TRACE(reply);
        PutSiteFile(L"istat.controller.php.reply", reply);
        for (const wchar_t* mode : {L"/setupsucc", L"/uninstallsucc"}) EXPECT_EQ(Run(mode), 0u);
    }
}

// A report run whose address lookup gets no reply, closed from outside while the
// request hangs: the run ends by itself, with code 0.
TEST_F(ReportsTest, CloseWithARequestInFlightEndsByItself) {
    PutSiteFile(L"ic.asp.reply", "stall 60");
    ASSERT_TRUE(launcher.Start(ProgramFolder() + L"QuoviTarnlet.exe", L"/setupsucc"));
    ASSERT_TRUE(WaitUntil([&] { return EchoRequests() > 0; }, kTimeout));
    std::vector<driver::WindowInfo> windows;
    ASSERT_TRUE(WaitUntil([&] { return !(windows = driver::FindWindows(L"QuoviTarnlet", launcher.Pid())).empty(); },
                          kTimeout));
    ASSERT_TRUE(driver::Post(windows[0].hwnd, 1225));  // WM_CLOSELAUNCHER
    // A worker that does not return is terminated after 5 s. Ending before 4 s (a
    // bound far above the tens of milliseconds a cancelled request takes) shows the
    // request was cancelled and the worker returned by itself.
    EXPECT_EQ(launcher.Wait(4000), 0u);
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
