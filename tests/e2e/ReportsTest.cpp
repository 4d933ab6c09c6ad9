// The report-only runs of the real exe against the test site: what reaches the
// statistics endpoint, and that the run always ends.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <bcrypt.h>
#include <cpuid.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "LauncherFixture.h"
#include "driver/Driver.h"
#include "support/CngHash.h"
#include "support/Process.h"
#include "support/Site.h"

using namespace testing_support;
using namespace e2e;

namespace {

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

// The machine fingerprint as the reports must carry it, computed here from the system's
// own answers: the processor signature (CPUID leaf 1 on the process's first processor),
// the first adapter's MAC, and CNG's MD5 of that text. Wine's drives answer no serial
// query, so there is no disk part.
std::string ProcessorText() {
    DWORD_PTR process = 0, system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process != system || !process)
        return std::string();
    DWORD_PTR first = process & (~process + 1);
    DWORD_PTR old = ::SetThreadAffinityMask(::GetCurrentThread(), first);
    ::Sleep(0);
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    if (old) ::SetThreadAffinityMask(::GetCurrentThread(), old);
    char text[40];
    std::snprintf(text, sizeof(text), "%08X-%08X-%08X-%08X", eax, ebx, ecx, edx);
    return text;
}

std::string FirstAdapterMac() {
    ULONG size = 0;
    if (::GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return std::string();
    std::vector<unsigned char> buffer(size);
    auto* list = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    if (::GetAdaptersInfo(list, &size) != ERROR_SUCCESS) return std::string();
    char text[16];
    std::snprintf(text, sizeof(text), "%02X%02X%02X%02X%02X%02X", list->Address[0], list->Address[1],
                  list->Address[2], list->Address[3], list->Address[4], list->Address[5]);
    return text;
}

std::string CngMd5Hex(const std::string& bytes) {
    std::string hex = CngHashHex(BCRYPT_MD5_ALGORITHM, bytes);
    return hex.empty() ? "<no MD5 from CNG>" : hex;
}

std::string ExpectedFingerprint() { return CngMd5Hex(ProcessorText() + FirstAdapterMac()); }

class ReportsTest : public LauncherFixture {
protected:
    void SetUp() override {
        LauncherFixture::SetUp();
        MakeDataFolder();
    }
    // Runs the launcher with `args` to its end; its exit code. The site logs each request
    // before it answers, and the run waits for the answers, so once it has ended the log
    // holds every request it made.
    DWORD Run(const std::wstring& args) {
        EXPECT_TRUE(launcher.Start(LauncherPath(), args));
        return launcher.Wait(kLongTimeout);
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
        MakeDataFolder();
        m_refer = "ref7";
        m_uid = "u42";
        WriteIni(SettingsFile(), L"Common", L"Refer", L"ref7");
        WriteIni(SettingsFile(), L"Common", L"UID", L"u42");
        if (c.installType) WriteIni(SettingsFile(), L"Install", L"InstallType", c.installType);
        m_logStart = SiteLog().size();
        EXPECT_EQ(Run(L"/setupsucc"), 0u);
        std::vector<std::string> reports = Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], Expected(c.ext1, ExpectedFingerprint(), "127.0.0.1"));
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
        MakeDataFolder();
        WriteIni(SettingsFile(), L"Install", L"GUID", L"6B29FC40-CA47-1067-B31D-00DD010662DA");
        if (!c.installTime.empty()) WriteIni(SettingsFile(), L"Install", L"InstallTime", c.installTime);
        m_logStart = SiteLog().size();
        EXPECT_EQ(Run(L"/uninstallsucc"), 0u);
        std::vector<std::string> reports = Reports();
        ASSERT_EQ(reports.size(), 1u);
        const std::string& q = reports[0];
        EXPECT_EQ(q, "item=5207wuc2hd&platform=quovinet&game_id=205&ext_1=6&ext_2=&ext_3="
                     "&ext_4=6B29FC40-CA47-1067-B31D-00DD010662DA&ext_5=" + ExpectedFingerprint() +
                         "&ext_6=2&user_ip=127.0.0.1&browser_type=2000&position=" + std::to_string(c.position) +
                         "&ext_7=" + c.date);
    }
}

TEST_F(ReportsTest, UnreachableEchoPageReportsError) {
    PutSiteFile(L"ic.asp.reply", "reset");
    EXPECT_EQ(Run(L"/setupsucc"), 0u);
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
        std::vector<std::string> reports = Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("&user_ip=" + c.userIp + "&"), std::string::npos) << reports[0];
    }
}

std::wstring TempFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

// The IP-echo reply may be 64 KB (65536 bytes): within it the address is read, past
// it the reply is refused unread. Either way its file is gone once it has been used.
TEST_F(ReportsTest, EchoReplyIsReadWithinItsLimitAndNotKept) {
    const std::string line = "IP [192.0.2.7]\r\n";
    struct Case {
        size_t size;  // 0: the site's own short reply
        std::string userIp;
    } cases[] = {{0, "127.0.0.1"}, {65536, "192.0.2.7"}, {65537, "error"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ::DeleteFileW(TempFile(L"GetIpAddress").c_str());
        if (c.size) PutSiteFile(L"ic.asp.reply", "body:" + line + std::string(c.size - line.size(), 'x'));
        m_logStart = SiteLog().size();
        EXPECT_EQ(Run(L"/setupsucc"), 0u);
        std::vector<std::string> reports = Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("&user_ip=" + c.userIp + "&"), std::string::npos) << reports[0];
        EXPECT_FALSE(FileExists(TempFile(L"GetIpAddress")));
    }
}

// The launcher's log, as it is now.
std::string LauncherLog() { return ReadFileBytes(DataFolder() + L"Tarnlet.log"); }

std::string SiteText(const std::wstring& path) {
    const std::wstring url = SiteUrl(path);
    return std::string(url.begin(), url.end());
}

// A report's reply may be 64 KB too: a larger one is refused unread. Either way its
// file is gone once the report has ended.
TEST_F(ReportsTest, ReportReplyOverItsLimitIsRefused) {
    struct Case {
        size_t size;
        const char* outcome;
    } cases[] = {{65536, "ok"}, {65537, "larger than its limit"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        WriteFileBytes(TempFile(L"InstallStat.tmp"), "older");
        PutSiteFile(L"istat.controller.php.reply", "body:" + std::string(c.size, 'r'));
        m_logStart = SiteLog().size();
        EXPECT_EQ(Run(L"/setupsucc"), 0u);
        EXPECT_EQ(Reports().size(), 1u);
        const std::string line = "install report " + SiteText(L"/controller/istat.controller.php") + ": " + c.outcome;
        EXPECT_NE(LauncherLog().find(line), std::string::npos) << line;
        EXPECT_FALSE(FileExists(TempFile(L"InstallStat.tmp")));
    }
}

// Nothing reads a report's reply: none stays in the temporary folder, whatever stood
// there before.
TEST_F(ReportsTest, ReportRepliesAreNotKept) {
    struct Case {
        const wchar_t* mode;
        const wchar_t* file;
    } cases[] = {{L"/setupsucc", L"InstallStat.tmp"}, {L"/uninstallsucc", L"UninstallStat.tmp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.mode)));
        WriteFileBytes(TempFile(c.file), "older");
        m_logStart = SiteLog().size();
        EXPECT_EQ(Run(c.mode), 0u);
        EXPECT_EQ(Reports().size(), 1u);
        EXPECT_FALSE(FileExists(TempFile(c.file)));
    }
}

TEST_F(ReportsTest, SettingsCannotChangeTheQuery) {
    // A Unicode settings file, so the profile functions keep the Chinese text.
    WriteFileBytes(SettingsFile(), std::string("\xFF\xFE", 2));
    WriteIni(SettingsFile(), L"Common", L"Refer", L"a&ext_1=9#frag");
    WriteIni(SettingsFile(), L"Common", L"UID", L"用户 1");
    EXPECT_EQ(Run(L"/setupsucc"), 0u);
    std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("&ext_1=2&ext_2=a%26ext_1%3D9%23frag&ext_3=%E7%94%A8%E6%88%B7%201&ext_4="),
              std::string::npos)
        << reports[0];
}

// A statistics service that takes the request and never answers: the worker's own 30 s
// limit ends the request, and with it the run.
TEST_F(ReportsTest, StalledStatisticsServiceEndsTheRunWithinItsTimeLimit) {
    PutSiteFile(L"istat.controller.php.reply", "stall 120");
    DWORD start = ::GetTickCount();
    ASSERT_TRUE(launcher.Start(LauncherPath(), L"/setupsucc"));
    DWORD code = launcher.Wait(35000);
    DWORD elapsed = ::GetTickCount() - start;
    EXPECT_EQ(code, 0u) << "still running after " << elapsed << " ms";
    EXPECT_LT(elapsed, 35000u);
    EXPECT_GE(elapsed, 29000u);  // it did wait for the stalled reply
    EXPECT_EQ(Reports().size(), 1u);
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
    ASSERT_TRUE(launcher.Start(LauncherPath(), L"/setupsucc"));
    ASSERT_TRUE(WaitUntil([&] { return EchoRequests() > 0; }, kLongTimeout));
    std::vector<driver::WindowInfo> windows;
    ASSERT_TRUE(WaitUntil([&] { return !(windows = Windows()).empty(); },
                          kLongTimeout));
    ASSERT_TRUE(driver::Post(windows[0].hwnd, 1225));  // WM_CLOSELAUNCHER
    // A worker that does not return is terminated after 5 s. Ending before 4 s (a
    // bound far above the tens of milliseconds a cancelled request takes) shows the
    // request was cancelled and the worker returned by itself.
    EXPECT_EQ(launcher.Wait(4000), 0u);
    EXPECT_TRUE(Reports().empty());
}

// Servers that never stop sending and never finish: the IP-echo page and the
// statistics service drip a byte every 5 s, never still for a read's time-out. The
// address lookup ends after its whole minute, the report goes out with "error", and
// the run ends within 90 s of its start. With the real limits, so it takes that long
// (run on its own, outside the discovered tests).
using SlowServers = ReportsTest;

TEST_F(SlowServers, ReportRunEndsWithinNinetySecondsWhateverTheServersDo) {
    PutSiteFile(L"ic.asp.reply", "drip 65536 5000");
    PutSiteFile(L"istat.controller.php.reply", "drip 65536 5000");
    WriteFileBytes(TempFile(L"GetIpAddress"), "older");
    m_logStart = SiteLog().size();
    const DWORD start = ::GetTickCount();
    ASSERT_TRUE(launcher.Start(LauncherPath(), L"/setupsucc"));
    const DWORD code = launcher.Wait(120000);
    const DWORD elapsed = ::GetTickCount() - start;
    EXPECT_EQ(code, 0u) << "still running after " << elapsed << " ms";
    EXPECT_LE(elapsed, 90000u);

    std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("&user_ip=error&"), std::string::npos) << reports[0];
    // The report went out once the lookup had had its minute.
    double echoAt = 0, reportAt = 0;
    std::vector<std::string> log = SiteLog();
    for (size_t i = m_logStart; i < log.size(); ++i) {
        const std::string& l = log[i];
        const double at = std::stod(l.substr(l.find("\"time\": ") + 8));
        if (l.find("\"path\": \"/ic.asp\"") != std::string::npos) echoAt = at;
        if (l.find("\"path\": \"/controller/istat.controller.php\"") != std::string::npos) reportAt = at;
    }
    EXPECT_GE(reportAt - echoAt, 59.0);
    EXPECT_LE(reportAt - echoAt, 66.0);
    const std::string text = LauncherLog();
    EXPECT_NE(text.find("public address " + SiteText(L"/ic.asp") + ": timed out"), std::string::npos) << text;
    EXPECT_FALSE(FileExists(TempFile(L"GetIpAddress")));
    EXPECT_FALSE(FileExists(TempFile(L"InstallStat.tmp")));
}

}  // namespace
