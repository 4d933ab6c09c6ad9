// The reporter in-process: reports wait for the address and go out once.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <thread>

#include "app/GlobalModule.h"
#include "support/Process.h"
#include "state/SysUtil.h"
#include "support/Site.h"
#include "telemetry/StatReporter.h"
#include "unit/Drain.h"
#include "unit/InProcessProfile.h"

using testing_support::SiteRequests;
using testing_support::WaitUntil;

namespace {

class StatReporterTest : public InProcessProfileTest {};

// A reporter of its own with what the global module hands its own, but for the echo
// page: the test's own, whose reply the test scripts (tests/site/server.py).
StatContext ContextWithEcho(const std::wstring& echo) {
    StatContext context;
    context.settings = g_pGlobalModule;
    context.downloader = g_pGlobalModule->m_pDownloader;
    context.ipEchoUrl = testing_support::SiteUrl(L"/files/" + echo);
    return context;
}

// Statistics requests whose query holds both texts.
int Reports(const std::string& a, const std::string& b) {
    // Both texts must stand in the same logged line, so a report kind from one request cannot be
    // paired with an address from another.
    int n = 0;
    for (const std::string& line : testing_support::SiteLog()) {
        if (line.find("istat.controller.php") != std::string::npos && line.find(a) != std::string::npos &&
            line.find(b) != std::string::npos)
            ++n;
    }
    return n;
}

TEST_F(StatReporterTest, ThreeActiveReportsBeforeTheAddressSendOne) {
    // The lookup's own reply waits until the address has come from the test.
    testing_support::PutSiteFile(L"echo-three.reply", "stall 60");
    CStatReporter reporter(ContextWithEcho(L"echo-three"));
    reporter.ReportActive();
    reporter.ReportActive();
    reporter.ReportActive();
    EXPECT_EQ(reporter.m_pending.size(), 3u);
    EXPECT_FALSE(reporter.m_bActiveSent);
    const std::string marker = "user_ip=198.51.100.3&";
    int before = SiteRequests(marker);
    reporter.OnPublicAddress(L"198.51.100.3");
    testing_support::RemoveSiteFile(L"echo-three.reply");
    EXPECT_TRUE(reporter.m_pending.empty());
    EXPECT_TRUE(reporter.m_bActiveSent);
    ASSERT_TRUE(WaitUntil([&] { return SiteRequests(marker) > before; }, 10000));
    ASSERT_TRUE(DrainDownloader(*g_pGlobalModule->m_pDownloader));
    EXPECT_EQ(SiteRequests(marker) - before, 1);
    EXPECT_EQ(SiteRequests("ext_1=5&ext_2=&ext_3=&ext_4=" + std::string(reporter.m_strGuid.begin(),
                                                                         reporter.m_strGuid.end())),
              SiteRequests(marker));
    reporter.ReportActive();  // once per process
    ASSERT_TRUE(DrainDownloader(*g_pGlobalModule->m_pDownloader));
    EXPECT_EQ(SiteRequests(marker) - before, 1);
}

TEST_F(StatReporterTest, AddressOnAWorkerRacingTheReportNeverLosesOrDoubles) {
    const int kRounds = 60;
    for (int i = 0; i < kRounds; ++i) {
        // The lookup's own reply names the same address as the racing one.
        const std::wstring echoPage = L"echo-race-" + std::to_wstring(i);
        testing_support::PutSiteFile(echoPage + L".reply", "body:Your IP address is [192.0.2." + std::to_string(i) + "]\r\n");
        std::unique_ptr<CStatReporter> reporter(new CStatReporter(ContextWithEcho(echoPage)));
        reporter->m_strFingerprint = L"f";  // the probe is not under test here
        std::wstring address = L"192.0.2." + std::to_wstring(i);
        HANDLE go = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread report([&] {
            ::WaitForSingleObject(go, INFINITE);
            reporter->ReportInstall();
            reporter->ReportActive();
        });
        std::thread echo([&] {
            ::WaitForSingleObject(go, INFINITE);
            reporter->OnPublicAddress(address);
        });
        ::SetEvent(go);
        report.join();
        echo.join();
        ::CloseHandle(go);
        EXPECT_TRUE(reporter->m_pending.empty()) << i;
        EXPECT_TRUE(reporter->m_bActiveSent) << i;
    }
    // Each round: one install and one active report with its own address.
    for (int i = 0; i < kRounds; ++i) {
        std::string ip = "user_ip=192.0.2." + std::to_string(i) + "&";
        EXPECT_TRUE(WaitUntil([&] { return SiteRequests(ip) >= 2; }, 15000)) << i;
    }
    ASSERT_TRUE(DrainDownloader(*g_pGlobalModule->m_pDownloader));
    for (int i = 0; i < kRounds; ++i) {
        std::string ip = "user_ip=192.0.2." + std::to_string(i) + "&";
        EXPECT_EQ(Reports("ext_1=2&", ip), 1) << i;
        EXPECT_EQ(Reports("ext_1=5&", ip), 1) << i;
    }
}

// A reporter that goes while its address lookup is under way: the lookup's end finds
// no one to tell, so its waiting report never goes out, and the run-end hook is not
// called.
TEST_F(StatReporterTest, LookupThatEndsAfterItsReporterIsGoneIsDropped) {
    const std::wstring marker = L"gone-" + NewGuidString();
    testing_support::PutSiteFile(L"echo-gone.reply", "stall 60");
    volatile LONG finished = 0;
    StatContext context = ContextWithEcho(L"echo-gone");
    context.reportRunFinished = [&finished] { ::InterlockedIncrement(&finished); };
    int lookups = SiteRequests("/files/echo-gone");
    {
        CStatReporter reporter(context);
        reporter.m_strFingerprint = marker;
        reporter.ReportInstall();
        EXPECT_EQ(reporter.m_pending.size(), 1u);
        ASSERT_TRUE(WaitUntil([&] { return SiteRequests("/files/echo-gone") > lookups; }, 10000));
    }
    // Released: the lookup fails, which a living reporter would answer with its report.
    testing_support::RemoveSiteFile(L"echo-gone.reply");
    ASSERT_TRUE(DrainDownloader(*g_pGlobalModule->m_pDownloader));
    EXPECT_EQ(SiteRequests("ext_5=" + std::string(marker.begin(), marker.end())), 0);
    EXPECT_EQ(finished, 0);

    // The same with the reporter still there: the failed lookup sends the report.
    testing_support::PutSiteFile(L"echo-gone.reply", "status 500");
    CStatReporter living(context);
    living.m_strFingerprint = marker;
    living.ReportInstall();
    ASSERT_TRUE(WaitUntil([&] { return finished == 1; }, 20000));
    EXPECT_EQ(SiteRequests("ext_5=" + std::string(marker.begin(), marker.end()) + "&ext_6="), 1);
    testing_support::RemoveSiteFile(L"echo-gone.reply");
}

}  // namespace
