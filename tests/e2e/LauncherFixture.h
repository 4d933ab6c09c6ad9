// Fixtures for tests that start the real launcher on a clean profile and watch it
// from outside: its windows, the site's log and, when it hosts it, the stand-in.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "E2E.h"
#include "StandIn.h"
#include "StandInRegistration.h"
#include "driver/Driver.h"
#include "support/CleanProfileTest.h"
#include "support/Process.h"
#include "support/Profile.h"
#include "support/Site.h"

namespace e2e {

class LauncherFixture : public CleanProfileTest {
protected:
    void SetUp() override {
        CleanProfileTest::SetUp();
        m_logStart = testing_support::SiteLog().size();
    }
    void TearDown() override {
        launcher.Kill();
        CleanProfileTest::TearDown();
    }
    std::vector<driver::WindowInfo> Windows() { return driver::FindWindows(kClass, launcher.Pid()); }
    template <class F>
    bool WaitFor(F condition) {
        return testing_support::WaitUntil(condition, kTimeout);
    }
    // The launcher's window other than `other` once one is shown (the game window beside
    // the login window); false when none came in time.
    bool WaitForOtherWindow(HWND other, driver::WindowInfo& found) {
        return WaitFor([&] {
            for (const driver::WindowInfo& x : Windows())
                if (x.hwnd != other && x.visible) return (found = x, true);
            return false;
        });
    }
    // Requests of this test only: the site's log spans the whole run.
    int NewRequests(const std::string& text) { return testing_support::SiteRequestsSince(m_logStart, text); }

    testing_support::ChildProcess launcher;
    size_t m_logStart = 0;
};

// The launcher hosts the stand-in. At the end it ends as it would for a player, so
// that the stand-in's records of its shut-down exist (a killed one leaves none), and
// those records must hold no fault and nothing left alive.
template <class Base>
class WithStandIn : public Base {
protected:
    void TearDown() override {
        EndAndJudge();
        Base::TearDown();
    }
    void EndAndJudge() {
        EXPECT_EQ(StandInRegistration::EndLauncher(this->launcher, kTimeout), 0u);
        this->launcher.Kill();
        EXPECT_EQ(standIn.Verdict(), "");
    }
    // Starts the launcher with `args` on the login page `loginUrl` and waits until its
    // only window is shown with a taskbar button and `ready` holds for it; that window.
    template <class F>
    driver::WindowInfo StartToLoginUntil(const std::wstring& loginUrl, const std::wstring& args, F ready) {
        testing_support::WriteIni(testing_support::SettingsFile(), L"Common", L"GameLoginUrl", loginUrl);
        EXPECT_TRUE(this->launcher.Start(LauncherPath(), args));
        driver::WindowInfo w;
        EXPECT_TRUE(this->WaitFor([&] {
            auto all = this->Windows();
            if (all.size() != 1) return false;
            w = all[0];
            return w.visible && (w.exStyle & WS_EX_APPWINDOW) && ready(w);
        }));
        return w;
    }

    StandInRegistration standIn;
};

using StandInLauncherFixture = WithStandIn<LauncherFixture>;

}  // namespace e2e
