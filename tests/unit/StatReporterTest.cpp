// The reporter in-process: reports wait for the address and go out once.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <thread>

#include "app/GlobalModule.h"
#include "support/Process.h"
#include "support/Site.h"
#include "telemetry/StatReporter.h"
#include "unit/Drain.h"
#include "unit/InProcessProfile.h"

using testing_support::SiteRequests;
using testing_support::WaitUntil;

namespace {

class StatReporterTest : public InProcessProfileTest {};

// Statistics requests whose query holds both texts.
int Reports(const std::string& a, const std::string& b) {
    int n = 0;
    for (const std::string& line : testing_support::SiteLog()) {
        if (line.find("istat.controller.php") != std::string::npos && line.find(a) != std::string::npos &&
            line.find(b) != std::string::npos)
            ++n;
    }
    return n;
}

TEST_F(StatReporterTest, ThreeActiveReportsBeforeTheAddressSendOne) {
    CStatReporter reporter;
    reporter.ReportActive();
    reporter.ReportActive();
    reporter.ReportActive();
    EXPECT_EQ(reporter.m_pending.size(), 3u);
    EXPECT_FALSE(reporter.m_bActiveSent);
    const std::string marker = "user_ip=198.51.100.3&";
    int before = SiteRequests(marker);
    reporter.OnPublicAddress(L"198.51.100.3");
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
        std::unique_ptr<CStatReporter> reporter(new CStatReporter);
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

}  // namespace
