// The game window on the player's monitor, with two monitors: the real exe under
// Wine on the two-screen display of tests/tools/two-monitors.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "LauncherFixture.h"
#include "StandIn.h"
#include "StandInRegistration.h"
#include "driver/Driver.h"
#include "support/Process.h"
#include "support/Screen.h"
#include "support/Site.h"

using namespace testing_support;
using namespace e2e;

namespace {

struct Monitor {
    RECT rect, work;
    bool primary;
};

BOOL CALLBACK AddMonitor(HMONITOR m, HDC, LPRECT, LPARAM data) {
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (::GetMonitorInfoW(m, &info))
        reinterpret_cast<std::vector<Monitor>*>(data)->push_back(
            {info.rcMonitor, info.rcWork, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
    return TRUE;
}

std::vector<Monitor> DisplayMonitors() {
    std::vector<Monitor> all;
    ::EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&all));
    return all;
}

class Monitors : public StandInLauncherFixture {
protected:
    // The login window, placed and with its page in view. Placed means done with it:
    // the completed page's handling asks for the version file after it has put the
    // window in the middle of the primary monitor's work area. (The stand-in's journal
    // holds the earlier launchers' lines too: it cannot tell.)
    driver::WindowInfo StartToLogin() {
        const size_t from = SiteLog().size();
        driver::WindowInfo w =
            StartToLoginUntil(SiteUrl(L"/page?title=login&entry=1"), L"", [&](const driver::WindowInfo& x) {
                return FindStandInWindow(x.hwnd) && standIn.HasPrefix("scroll no ") &&
                       SiteRequestsSince(from, "/Quovi/orv/official/app.ini") > 0;
            });
        w = driver::Describe(w.hwnd);
        EXPECT_EQ(w.rect.left, 0);   // (1024 - 1024) / 2
        EXPECT_EQ(w.rect.top, 58);   // (768 - 651) / 2
        return w;
    }
    // The game window's rectangle once it is `expected` and drawn there.
    ::testing::AssertionResult Placed(HWND game, const RECT& expected) {
        RECT r = {};
        bool placed = WaitUntil([&] {
            r = driver::Describe(game).rect;
            return ::EqualRect(&r, &expected) != FALSE;
        }, kTimeout);
        if (!placed) return ::testing::AssertionFailure() << "at " << RectText(r) << ", not " << RectText(expected);
        // Real clicks go where the X server shows the window.
        if (!ShownOnScreen(game, 600, 20, SkinPixel(148, 5, 20), kTimeout))
            return ::testing::AssertionFailure() << "not drawn at " << RectText(r);
        return ::testing::AssertionSuccess();
    }
};

// Xvfb's two screens as this Wine reports them (UseXRandR = N): both at the origin,
// so a window right of x = 1024 is on the second one only.
TEST(TwoScreens, WineReportsThemBothAtTheOrigin) {
    std::vector<Monitor> all = DisplayMonitors();
    ASSERT_EQ(all.size(), 2u);
    const RECT primary = {0, 0, 1024, 768}, second = {0, 0, 1280, 720};
    for (const Monitor& m : all) {
        SCOPED_TRACE(RectText(m.rect));
        EXPECT_TRUE(::EqualRect(&m.rect, m.primary ? &primary : &second));
        EXPECT_TRUE(::EqualRect(&m.work, m.primary ? &primary : &second)) << RectText(m.work);
    }
    RECT onSecond = {1100, 40, 1200, 140};
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromRect(&onSecond, MONITOR_DEFAULTTONULL), &info));
    EXPECT_TRUE(::EqualRect(&info.rcWork, &second)) << RectText(info.rcWork);
}

// The game opens over the work area of the monitor that holds the login window;
// restored (1250 by 700) it is centred there, and the maximise button and a double
// click on the title bar keep it there.
TEST_F(Monitors, GameWindowKeepsToTheLoginWindowsMonitor) {
    ASSERT_EQ(DisplayMonitors().size(), 2u) << "this test needs tests/tools/two-monitors";
    const struct {
        const char* where;
        int loginLeft;  // -1: where the launcher put it, on the primary monitor
        RECT maximised, restored;
    } cases[] = {
        {"primary", -1, {0, 0, 1024, 768}, {-113, 34, 1137, 734}},
        {"second", 1030, {0, 0, 1280, 720}, {15, 10, 1265, 710}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        driver::WindowInfo login = StartToLogin();
        ASSERT_TRUE(login.hwnd);
        if (c.loginLeft >= 0) {
            ASSERT_TRUE(::SetWindowPos(login.hwnd, nullptr, c.loginLeft, login.rect.top, 0, 0,
                                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
            ASSERT_TRUE(WaitUntil([&] { return driver::Describe(login.hwnd).rect.left == c.loginLeft; }, kTimeout));
        }

        const std::wstring entry = SiteUrl(L"/page/entergame_pc.php?title=game&sid=monitor");
        SendStandIn(FindStandInWindow(login.hwnd), kStandInClick, entry);
        HWND game = nullptr;
        ASSERT_TRUE(WaitUntil([&] {
            for (const driver::WindowInfo& x : Windows())
                if (x.hwnd != login.hwnd && x.visible) return (game = x.hwnd) != nullptr;
            return false;
        }, kTimeout));
        EXPECT_TRUE(Placed(game, c.maximised));
        // Hidden now, the login window is where it was when the game was entered.
        EXPECT_EQ(driver::Describe(login.hwnd).rect.left, c.loginLeft >= 0 ? c.loginLeft : 0);

        // The title bar's double click restores, the maximise button maximises and
        // restores, and the double click maximises again.
        driver::RealDoubleClick(game, 600, 20);
        EXPECT_TRUE(Placed(game, c.restored));
        driver::RealClick(game, 1250 - 47, 15);
        EXPECT_TRUE(Placed(game, c.maximised));
        driver::RealClick(game, (c.maximised.right - c.maximised.left) - 47, 15);
        EXPECT_TRUE(Placed(game, c.restored));
        driver::RealDoubleClick(game, 600, 20);
        EXPECT_TRUE(Placed(game, c.maximised));

        EXPECT_EQ(StandInRegistration::EndLauncher(launcher, kTimeout), 0u);
    }
}

}  // namespace
