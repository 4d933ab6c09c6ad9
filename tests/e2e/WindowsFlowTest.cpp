// The launcher's windows end to end, with the stand-in control in the real exe.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "StandIn.h"
#include "StandInRegistration.h"
#include "driver/Driver.h"
#include "support/CleanProfileTest.h"
#include "support/Process.h"
#include "support/Site.h"

using namespace testing_support;

namespace {

const wchar_t kClass[] = L"QuoviTarnlet";
const DWORD kTimeout = 15000;
const UINT WM_CLOSELAUNCHER = WM_USER + 201;

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

class WindowsFlow : public CleanProfileTest {
protected:
    void SetUp() override {
        CleanProfileTest::SetUp();
        ::CreateDirectoryW((AppDataFolder() + L"Quovi").c_str(), nullptr);
        ::CreateDirectoryW(DataFolder().c_str(), nullptr);
    }
    void TearDown() override {
        // The launcher ends as it would for a player, so that the stand-in's records
        // of its shut-down exist; a killed launcher leaves none.
        if (launcher.Running()) {
            for (const driver::WindowInfo& w : Windows()) driver::Post(w.hwnd, WM_CLOSELAUNCHER);
            EXPECT_EQ(launcher.Wait(kTimeout), 0u);
        }
        launcher.Kill();
        EXPECT_EQ(standIn.Verdict(), "");
        driver::KillProcesses(L"iexplore.exe");  // opened by the links
        CleanProfileTest::TearDown();
    }
    std::vector<driver::WindowInfo> Windows() { return driver::FindWindows(kClass, launcher.Pid()); }

    // A started launcher whose login page is in view; returns the login window.
    driver::WindowInfo StartToLogin(const std::wstring& args = L"") {
        WriteIni(SettingsFile(), L"Common", L"GameLoginUrl",
                 SiteUrl(L"/page?title=login&inputs=text:username:player1&entry=1"));
        EXPECT_TRUE(launcher.Start(ProgramFolder() + L"QuoviTarnlet.exe", args));
        RECT work = driver::WorkArea();
        driver::WindowInfo w;
        EXPECT_TRUE(WaitFor([&] {
            auto all = Windows();
            if (all.size() != 1) return false;
            w = all[0];
            return w.visible && w.rect.left == (work.right - 1024) / 2 && (w.exStyle & WS_EX_APPWINDOW) &&
                   FindStandInWindow(w.hwnd) != nullptr && standIn.HasPrefix("scroll no " + Narrow(LoginUrl()) + "&version=2000");
        }));
        return w;
    }
    static std::wstring LoginUrl() { return SiteUrl(L"/page?title=login&inputs=text:username:player1&entry=1"); }
    // The game window, entered from the login page.
    driver::WindowInfo EnterGame(const driver::WindowInfo& login, const std::wstring& entry) {
        SendStandIn(FindStandInWindow(login.hwnd), kStandInClick, entry);
        driver::WindowInfo game;
        EXPECT_TRUE(WaitFor([&] {
            for (const driver::WindowInfo& x : Windows())
                if (x.hwnd != login.hwnd && x.visible) return (game = x, true);
            return false;
        }));
        EXPECT_TRUE(WaitFor([&] { return standIn.Has("scroll no " + Narrow(entry)); }));
        return game;
    }
    // Chooses the n-th item of the game window's menu with the keyboard.
    void ChooseMenuItem(HWND game, int item) {
        RECT r = {};
        ::GetWindowRect(game, &r);
        driver::Click(game, (r.right - r.left) - 115, 15);  // the menu button
        std::vector<driver::WindowInfo> menus;
        ASSERT_TRUE(WaitFor([&] { return !(menus = driver::PopupMenus(launcher.Pid())).empty(); }));
        std::vector<WPARAM> keys(item, VK_DOWN);
        keys.push_back(VK_RETURN);
        driver::PressKeys(menus[0].hwnd, keys);
        ASSERT_TRUE(WaitFor([&] { return driver::PopupMenus(launcher.Pid()).empty(); }));
    }
    template <class F>
    bool WaitFor(F condition) {
        return WaitUntil(condition, kTimeout);
    }
    StandInRegistration standIn;
    ChildProcess launcher;
};

TEST_F(WindowsFlow, LoginPageThenGameAndBack) {
    const std::wstring login =
        L"/page?title=login&inputs=text:username:player1&frames=&entry=1";
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", SiteUrl(login));
    ASSERT_TRUE(launcher.Start(ProgramFolder() + L"QuoviTarnlet.exe"));

    // Parked while the page loads, then centred with the page in place.
    driver::WindowInfo w;
    ASSERT_TRUE(WaitFor([&] {
        auto all = Windows();
        return all.size() == 1 && all[0].visible && (w = all[0], true);
    }));
    RECT work = driver::WorkArea();
    ASSERT_TRUE(WaitFor([&] {
        w = driver::Describe(w.hwnd);
        return w.rect.left == (work.right - 1024) / 2 && (w.exStyle & WS_EX_APPWINDOW);
    }));
    EXPECT_TRUE(standIn.Has("create"));
    HWND page = FindStandInWindow(w.hwnd);
    ASSERT_TRUE(page);
    RECT pageRect = {};
    ::GetWindowRect(page, &pageRect);
    EXPECT_EQ(pageRect.left - w.rect.left, 328);
    EXPECT_EQ(pageRect.top - w.rect.top, 187);
    EXPECT_EQ(pageRect.right - pageRect.left, 603);

    // The page goes to the game entry: cancelled in the login browser, the game opens on it.
    const std::wstring entry = SiteUrl(L"/page?title=quovinet%20game&entergame_pc.php?sid=9");
    SendStandIn(page, kStandInClick, entry);
    driver::WindowInfo game;
    ASSERT_TRUE(WaitFor([&] {
        for (const driver::WindowInfo& x : Windows())
            if (x.hwnd != w.hwnd && x.visible) return (game = x, true);
        return false;
    }));
    EXPECT_TRUE(standIn.Has("cancelled " + Narrow(entry)));
    EXPECT_TRUE(WaitFor([&] { return standIn.Has("navigate2 " + Narrow(entry)); }));
    EXPECT_EQ(game.rect.left, 0);
    EXPECT_EQ(game.rect.top, 0);
    EXPECT_EQ(game.rect.right, work.right);
    EXPECT_EQ(game.rect.bottom, work.bottom);
    EXPECT_TRUE(WaitFor([&] { return !driver::Describe(w.hwnd).visible; }));

    // The pay link carries the user name from the login page and the server name
    // from the game address (the text after "http://" up to its first ".").
    EXPECT_TRUE(WaitFor([&] { return standIn.Has("scroll no " + Narrow(entry)); }));
    POINT pay = {work.right - 315, 15};
    driver::Post(game.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(pay.x, pay.y));
    EXPECT_TRUE(WaitFor([&] { return SiteRequests("gamename=orv&gameserver=127&username=player1") >= 1; }));

    // The close button (its right edge 5 from the window's) brings back the login window,
    // which loads its page again.
    int loginLoads = SiteRequests("entry=1");
    POINT close = {work.right - 5 - 14, 3 + 12};
    driver::Post(game.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(close.x, close.y));
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(game.hwnd) && driver::Describe(w.hwnd).visible; }));
    EXPECT_TRUE(WaitFor([&] { return SiteRequests("entry=1") == loginLoads + 1; }));
    EXPECT_TRUE(launcher.Running());

    driver::Post(w.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
}

}  // namespace


namespace {

TEST_F(WindowsFlow, GameMenuAndPlacement) {
    driver::WindowInfo login = StartToLogin();
    driver::WindowInfo game = EnterGame(login, SiteUrl(L"/page?title=game&entergame_pc.php?sid=menu"));
    RECT work = driver::WorkArea();

    // Start at logon: on, then off again.
    ASSERT_EQ(ReadRunValue(), L"<missing>");
    ChooseMenuItem(game.hwnd, 3);
    EXPECT_TRUE(WaitFor([&] { return ReadRunValue() != L"<missing>"; }));
    EXPECT_NE(ReadRunValue().find(L"QuoviTarnlet.exe\" /autorun"), std::wstring::npos) << Narrow(ReadRunValue());
    ChooseMenuItem(game.hwnd, 3);
    EXPECT_TRUE(WaitFor([&] { return ReadRunValue() == L"<missing>"; }));

    // Clear cache: a message box says it is done.
    ChooseMenuItem(game.hwnd, 2);
    driver::WindowInfo box;
    ASSERT_TRUE(WaitFor([&] {
        for (const driver::WindowInfo& d : driver::Dialogs(launcher.Pid()))
            if (d.visible && d.title == L"提示") return (box = d, true);
        return false;
    }));
    std::vector<std::wstring> texts = driver::ChildTexts(box.hwnd);
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"缓存清理完毕！"), texts.end());
    driver::Post(box.hwnd, WM_COMMAND, IDOK);
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(box.hwnd); }));

    // Maximise/restore: 1250 by 700 centred, then the work area again.
    driver::Click(game.hwnd, work.right - 47, 15);
    EXPECT_TRUE(WaitFor([&] {
        RECT r = driver::Describe(game.hwnd).rect;
        return r.right - r.left == 1250 && r.bottom - r.top == 700 && r.left == (work.right - 1250) / 2 &&
               r.top == (work.bottom - 700) / 2;
    }));
    driver::Click(game.hwnd, 1250 - 47, 15);
    EXPECT_TRUE(WaitFor([&] {
        RECT r = driver::Describe(game.hwnd).rect;
        return r.left == 0 && r.top == 0 && r.right == work.right && r.bottom == work.bottom;
    }));

    // The game form survives its menu; its close button then ends the game window.
    driver::Click(game.hwnd, work.right - 5 - 14, 15);
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(game.hwnd) && driver::Describe(login.hwnd).visible; }));
    EXPECT_TRUE(launcher.Running());
}

}  // namespace

namespace {

// Yellow pixels on the screen in a window's client rectangle `r`.
int YellowPixels(HWND hwnd, RECT r) {
    POINT origin = {0, 0};
    ::ClientToScreen(hwnd, &origin);
    HDC screen = ::GetDC(nullptr);
    int n = 0;
    for (int y = r.top; y < r.bottom; y += 2)
        for (int x = r.left; x < r.right; x += 2) {
            COLORREF c = ::GetPixel(screen, origin.x + x, origin.y + y);
            n += GetRValue(c) > 200 && GetGValue(c) > 200 && GetBValue(c) < 90;
        }
    ::ReleaseDC(nullptr, screen);
    return n;
}

class RealControlFlow : public CleanProfileTest {
protected:
    void TearDown() override {
        launcher.Kill();
        CleanProfileTest::TearDown();
    }
    ChildProcess launcher;
};

TEST_F(RealControlFlow, NetworkProblemInYellowAndRetryInPlace) {
    ::CreateDirectoryW((AppDataFolder() + L"Quovi").c_str(), nullptr);
    ::CreateDirectoryW(DataFolder().c_str(), nullptr);
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", L"http://127.0.0.1:1/login");  // nothing listens there
    ASSERT_TRUE(launcher.Start(ProgramFolder() + L"QuoviTarnlet.exe"));
    RECT work = driver::WorkArea();
    const RECT label = {469, 346, 789, 372};
    driver::WindowInfo w;
    ASSERT_TRUE(WaitUntil([&] {
        auto all = driver::FindWindows(kClass, launcher.Pid());
        if (all.size() != 1) return false;
        w = all[0];
        return w.visible && w.rect.left == (work.right - 1024) / 2 && YellowPixels(w.hwnd, label) > 50;
    }, kTimeout));

    // The user moves the window and clicks the message: the page is asked for again,
    // fails again, and the message comes back where the window now is.
    ::SetWindowPos(w.hwnd, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(WaitUntil([&] { return driver::Describe(w.hwnd).rect.left == 40; }, kTimeout));
    driver::Click(w.hwnd, 500, 358);
    ::Sleep(500);
    EXPECT_TRUE(WaitUntil([&] { return YellowPixels(w.hwnd, label) > 50; }, kTimeout));
    driver::WindowInfo after = driver::Describe(w.hwnd);
    EXPECT_EQ(after.rect.left, 40);
    EXPECT_EQ(after.rect.top, 30);
    EXPECT_TRUE(launcher.Running());
    driver::Post(w.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
}

TEST_F(WindowsFlow, ClickStormLeavesTheWindowsWorking) {
    driver::WindowInfo login = StartToLogin();
    driver::WindowInfo game = EnterGame(login, SiteUrl(L"/page?title=storm&entergame_pc.php?sid=storm"));
    RECT work = driver::WorkArea();
    // Forty releases on maximise/restore (an even number: back to the work area), with
    // double clicks on the title bar in between.
    for (int i = 0; i < 40; ++i) {
        RECT r = driver::Describe(game.hwnd).rect;
        ::PostMessageW(game.hwnd, WM_LBUTTONUP, 0, MAKELPARAM((r.right - r.left) - 47, 15));
        if (i % 10 == 0) ::PostMessageW(game.hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(200, 10));
    }
    // Settled: the same placement twice in a row, and one of the two it can have.
    RECT r = {}, last = {};
    EXPECT_TRUE(WaitFor([&] {
        ::Sleep(300);
        last = r;
        r = driver::Describe(game.hwnd).rect;
        return ::EqualRect(&r, &last) && (r.right - r.left == work.right || r.right - r.left == 1250);
    }));
    EXPECT_TRUE(launcher.Running());
    // Still answering: its close button ends the game window.
    driver::Click(game.hwnd, (r.right - r.left) - 5 - 14, 15);
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(game.hwnd) && driver::Describe(login.hwnd).visible; }));
}

}  // namespace

// The pay link's server name comes from the page the game window is on: an https
// address (the release hosts), and the host a game entry redirects to.
TEST_F(WindowsFlow, PayLinkCarriesTheServerOfHttpsAndRedirectedGamePages) {
    std::string ca = TestCaCertificate();
    ASSERT_FALSE(ca.empty());
    HCERTSTORE root = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    ASSERT_NE(root, nullptr);
    ::CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(ca.data()),
                                       static_cast<DWORD>(ca.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    ::CertCloseStore(root, 0);
    struct Case {
        const char* name;
        std::wstring entry;
    };
    // "localhost" would give the label "localhost:8731/redirect?entergame_pc"; the
    // page it ends on is at 127.0.0.1.
    const Case cases[] = {
        {"https", TrustedTlsUrl(L"/page?title=tls&entergame_pc.php?sid=tls")},
        {"redirect", L"http://localhost:8731/redirect?entergame_pc.php?sid=r&to=" +
                         std::wstring(L"http%3A%2F%2F127.0.0.1%3A8731%2Fpage%3Ftitle%3Dserver%26sid%3Dr")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver::WindowInfo login = StartToLogin();
        SendStandIn(FindStandInWindow(login.hwnd), kStandInClick, c.entry);
        driver::WindowInfo game;
        ASSERT_TRUE(WaitFor([&] {
            for (const driver::WindowInfo& x : Windows())
                if (x.hwnd != login.hwnd && x.visible) return (game = x, true);
            return false;
        }));
        ASSERT_TRUE(WaitFor([&] { return standIn.HasPrefix("scroll no "); }));
        ASSERT_TRUE(WaitFor([&] { return standIn.Count("navigate2 " + Narrow(c.entry)) == 1; }));
        // The game page in place: its completion switched its scroll bars off.
        const std::string done = c.name == std::string("https") ? "scroll no " + Narrow(c.entry)
                                                                 : "scroll no " + Narrow(SiteUrl(L"/page?title=server&sid=r"));
        ASSERT_TRUE(WaitFor([&] { return standIn.Has(done); }));
        int before = SiteRequests("gamename=orv&gameserver=127&username=player1");
        RECT work = driver::WorkArea();
        driver::Post(game.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(work.right - 315, 15));
        EXPECT_TRUE(WaitFor([&] { return SiteRequests("gamename=orv&gameserver=127&username=player1") == before + 1; }));
        driver::Post(login.hwnd, WM_CLOSELAUNCHER);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
        driver::KillProcesses(L"iexplore.exe");
    }
}

// The window that has the keyboard focus in the launcher's UI thread.
HWND FocusOf(HWND window) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

// After another window has been in front, coming back to the login or the game
// window gives the keyboard to its page: a key pressed then reaches the page.
TEST_F(WindowsFlow, KeysReachThePageAfterSwitchingWindows) {
    driver::WindowInfo login = StartToLogin();
    HWND other = ::CreateWindowExW(0, L"STATIC", L"other program", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                   nullptr, nullptr, nullptr);
    ASSERT_TRUE(other);
    auto switchBackTo = [&](HWND window) {
        ::SetForegroundWindow(other);
        ASSERT_TRUE(WaitFor([&] { return ::GetForegroundWindow() == other; }));
        ::SetForegroundWindow(window);
        ASSERT_TRUE(WaitFor([&] { return ::GetForegroundWindow() == window; }));
    };
    auto keyReachesPage = [&](HWND window, WPARAM key, const std::string& accel) {
        HWND page = FindStandInWindow(window);
        ASSERT_TRUE(page);
        HWND focus = nullptr;
        EXPECT_TRUE(WaitFor([&] { return (focus = FocusOf(window)) == page; }));
        int before = standIn.Count(accel);
        driver::Post(focus ? focus : window, WM_KEYDOWN, key, 1);
        EXPECT_TRUE(WaitFor([&] { return standIn.Count(accel) == before + 1; }));
    };
    switchBackTo(login.hwnd);
    keyReachesPage(login.hwnd, VK_TAB, "accel 100 9");

    driver::WindowInfo game = EnterGame(login, SiteUrl(L"/page?title=game&entergame_pc.php?sid=keys"));
    switchBackTo(game.hwnd);
    keyReachesPage(game.hwnd, 'A', "accel 100 41");
    ::DestroyWindow(other);
}

// Closing the launcher from the game window (an upgrade starting, say) tears down
// both windows' browsers before COM goes; the stand-in's records say so afterwards.
TEST_F(WindowsFlow, ClosingWithTheGameOpenTearsDownEveryBrowserFirst) {
    driver::WindowInfo login = StartToLogin();
    driver::WindowInfo game = EnterGame(login, SiteUrl(L"/page?title=game&entergame_pc.php?sid=close"));
    ASSERT_TRUE(::IsWindow(game.hwnd));
    driver::Post(login.hwnd, WM_CLOSELAUNCHER);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
    EXPECT_EQ(standIn.Count("destroyed"), 2);  // the login page's control and the game's
}

// The upgrade in the real exe: a signed version file offers 2.0.0.1, the box is
// closed, the login window hides, the installer (the recorder) is fetched and
// started, the version is remembered and the launcher ends with 0.
TEST_F(WindowsFlow, SignedUpgradeRunsAndTheLauncherEnds) {
    PutSiteFile(L"app.ini", ReadFileBytes(ProgramFolder() + L"fixtures\\signed.ini"));
    const std::string installer = ReadFileBytes(ProgramFolder() + L"recorder.exe");
    PutSiteFile(L"Setup_Quoviorv.exe", installer);
    WriteIni(SettingsFile(), L"Common", L"VersionDownLoad",
             SiteUrl(L"/Quovi/orv/official/Setup_Quoviorv.exe?delay=1500"));
    driver::WindowInfo login = StartToLogin();

    driver::WindowInfo box;
    ASSERT_TRUE(WaitFor([&] {
        for (const driver::WindowInfo& d : driver::Dialogs(launcher.Pid()))
            if (d.visible && d.title == L"升级提醒") return (box = d, true);
        return false;
    }));
    std::vector<std::wstring> texts = driver::ChildTexts(box.hwnd);
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"检测到最新版本[2.0.0.1]，确认更新！"), texts.end());
    driver::Post(box.hwnd, WM_COMMAND, IDOK);

    EXPECT_TRUE(WaitFor([&] { return ::IsWindow(login.hwnd) && !driver::Describe(login.hwnd).visible; }));
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
    const std::wstring upgrade = DataFolder() + L"Upgrade\\";
    EXPECT_TRUE(WaitFor([&] { return !ReadFileBytes(upgrade + L"QuoviTarnletUpgrade.exe.log").empty(); }));
    EXPECT_TRUE(ReadFileBytes(upgrade + L"QuoviTarnletUpgrade.exe") == installer);
    EXPECT_EQ(ReadIni(upgrade + L"LastUpgrade.ini", L"version", L"lastUpgradeVer"), L"2.0.0.1");
}

// Log lines since `from` whose path is `path`.
std::vector<std::string> Requests(size_t from, const std::string& path) {
    std::vector<std::string> out, log = SiteLog();
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].find("\"path\": \"" + path + "\"") != std::string::npos) out.push_back(log[i]);
    return out;
}

// The first run sends one active report once the login page has loaded (5 by
// hand, 4 from the start-at-logon entry); later runs send none.
TEST_F(WindowsFlow, ActiveReportOnlyInTheFirstRun) {
    const std::string stat = "/controller/istat.controller.php";
    for (const wchar_t* args : {L"", L"/autorun"}) {
        SCOPED_TRACE(Narrow(args));
        CleanProfile();
        ::CreateDirectoryW((AppDataFolder() + L"Quovi").c_str(), nullptr);
        ::CreateDirectoryW(DataFolder().c_str(), nullptr);
        size_t start = SiteLog().size();
        driver::WindowInfo login = StartToLogin(args);
        ASSERT_TRUE(WaitFor([&] { return !Requests(start, stat).empty(); }));
        ::Sleep(800);
        std::vector<std::string> reports = Requests(start, stat);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(args[0] ? "&ext_1=4&" : "&ext_1=5&"), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find("&user_ip=127.0.0.1&"), std::string::npos) << reports[0];
        driver::Post(login.hwnd, WM_CLOSE);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);

        size_t second = SiteLog().size();
        login = StartToLogin();
        ::Sleep(1500);
        EXPECT_TRUE(Requests(second, stat).empty());
        EXPECT_TRUE(Requests(second, "/ic.asp").empty());
        driver::Post(login.hwnd, WM_CLOSE);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
    }
}

namespace {

// The demo's way in (scripts/run --demo): a person's click on the link the stand-in
// paints on the test site's login page enters the game.
TEST_F(WindowsFlow, ClickOnThePaintedGameLinkEntersTheGame) {
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", SiteUrl(L"/game/index.php?uid=orv&showlogintype=3"));
    ASSERT_TRUE(launcher.Start(ProgramFolder() + L"QuoviTarnlet.exe"));
    RECT work = driver::WorkArea();
    driver::WindowInfo login;
    ASSERT_TRUE(WaitFor([&] {
        auto all = Windows();
        return all.size() == 1 && all[0].visible && all[0].rect.left == (work.right - 1024) / 2 && (login = all[0], true);
    }));
    const std::string entry = Narrow(SiteUrl(L"/game/entergame_pc.php?sid=1&server=s1"));
    std::string painted;
    ASSERT_TRUE(WaitFor([&] {
        for (const std::string& l : standIn.Journal())
            if (l.rfind("link " + entry + " at ", 0) == 0) return (painted = l, true);
        return false;
    }));
    long left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_EQ(std::sscanf(painted.c_str() + painted.rfind(" at ") + 4, "%ld,%ld,%ld,%ld", &left, &top, &right, &bottom), 4);
    HWND page = FindStandInWindow(login.hwnd);
    ASSERT_TRUE(page);
    driver::Post(page, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((left + right) / 2, (top + bottom) / 2));
    driver::Post(page, WM_LBUTTONUP, 0, MAKELPARAM((left + right) / 2, (top + bottom) / 2));
    driver::WindowInfo game;
    ASSERT_TRUE(WaitFor([&] {
        for (const driver::WindowInfo& x : Windows())
            if (x.hwnd != login.hwnd && x.visible) return (game = x, true);
        return false;
    }));
    EXPECT_TRUE(standIn.Has("cancelled " + entry));
    EXPECT_TRUE(WaitFor([&] { return standIn.Has("scroll no " + entry); }));
    // The click followed the link once.
    EXPECT_EQ(standIn.Count("click " + entry), 1);
}

}  // namespace
