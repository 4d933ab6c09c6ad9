// The launcher's windows end to end, with the stand-in control in the real exe.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "LauncherFixture.h"
#include "StandIn.h"
#include "StandInRegistration.h"
#include "driver/Driver.h"
#include "support/Process.h"
#include "support/Screen.h"
#include "support/Site.h"
#include "support/YellowText.h"

using namespace testing_support;
using namespace e2e;

namespace {

// Which screen pixels in a window's client rectangle `r` are yellow, as the login
// window's status texts are; row by row.
std::vector<bool> YellowMask(HWND hwnd, RECT r) { return YellowOnScreen(hwnd, r); }

int Count(const std::vector<bool>& mask) { return static_cast<int>(std::count(mask.begin(), mask.end(), true)); }

// Whether some text reaches beyond `column` of a mask `width` wide: the network-problem
// and checking texts do, the shorter connecting text does not.
bool ReachesBeyond(const std::vector<bool>& mask, int width, int column) {
    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i] && static_cast<int>(i % width) > column) return true;
    return false;
}

int Differences(const std::vector<bool>& a, const std::vector<bool>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
}

// The status label of the login window, where the network-problem text and the
// checking text are drawn; the two differ in most of their pixels.
const RECT kStatusLabel = {469, 346, 789, 372};

// The label's pixels once they hold still (two reads alike) and show some text.
std::vector<bool> SettledText(HWND hwnd) {
    std::vector<bool> last, now;
    testing_support::WaitUntil([&] {
        last = now;
        now = YellowMask(hwnd, kStatusLabel);
        return Count(now) > 50 && last == now;
    }, 15000);
    return now;
}

class WindowsFlow : public StandInLauncherFixture {
protected:
    void SetUp() override {
        StandInLauncherFixture::SetUp();
        MakeDataFolder();
    }
    void TearDown() override {
        EndAndJudge();
        driver::KillProcesses(L"iexplore.exe");  // opened by the links
        LauncherFixture::TearDown();
    }

    // A started launcher whose login page is in view; returns the login window.
    driver::WindowInfo StartToLogin(const std::wstring& args = L"", const std::wstring& login = LoginUrl()) {
        // The window is centred from the start: this launcher's page is the one in
        // its place (the journal holds the earlier launchers' lines too).
        return StartToLoginUntil(login, args, [&](const driver::WindowInfo& w) {
            HWND page = FindStandInWindow(w.hwnd);
            RECT r = {};
            return w.rect.left == LoginCentred().x && page && ::GetWindowRect(page, &r) &&
                   r.left - w.rect.left == 328 && r.top - w.rect.top == 187 &&
                   standIn.HasPrefix("scroll no " + Narrow(login) + "&version=2000");
        });
    }
    static std::wstring LoginUrl() { return SiteUrl(L"/page?title=login&inputs=text:username:player1&entry=1"); }
    // The game window, entered from the login page.
    driver::WindowInfo EnterGame(const driver::WindowInfo& login, const std::wstring& entry) {
        SendStandIn(FindStandInWindow(login.hwnd), kStandInClick, entry);
        driver::WindowInfo game;
        EXPECT_TRUE(WaitForOtherWindow(login.hwnd, game));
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
};

TEST_F(WindowsFlow, LoginPageThenGameAndBack) {
    const std::wstring login =
        L"/page?title=login&inputs=text:username:player1&frames=&entry=1";
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", SiteUrl(login));
    ASSERT_TRUE(launcher.Start(LauncherPath()));

    // Parked while the page loads, then centred with the page in place (a page slower
    // than the connecting text's wait finds the window centred already).
    driver::WindowInfo w;
    ASSERT_TRUE(WaitFor([&] {
        auto all = Windows();
        return all.size() == 1 && all[0].visible && (w = all[0], true);
    }));
    RECT work = driver::WorkArea();
    ASSERT_TRUE(WaitFor([&] {
        w = driver::Describe(w.hwnd);
        RECT view = {};
        HWND v = FindStandInWindow(w.hwnd);
        return w.rect.left == (work.right - 1024) / 2 && (w.exStyle & WS_EX_APPWINDOW) && v &&
               ::GetWindowRect(v, &view) && view.left - w.rect.left == 328;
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
    const std::wstring entry = SiteUrl(L"/page/entergame_pc.php?title=quovinet%20game&sid=9");
    SendStandIn(page, kStandInClick, entry);
    driver::WindowInfo game;
    ASSERT_TRUE(WaitForOtherWindow(w.hwnd, game));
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
    EXPECT_TRUE(WaitFor([&] { return NewRequests("gamename=orv&gameserver=127&username=player1") >= 1; }));

    // The close button (its right edge 5 from the window's) brings back the login window,
    // which loads its page again.
    int loginLoads = NewRequests("entry=1");
    POINT close = {work.right - 5 - 14, 3 + 12};
    driver::Post(game.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(close.x, close.y));
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(game.hwnd) && driver::Describe(w.hwnd).visible; }));
    EXPECT_TRUE(WaitFor([&] { return NewRequests("entry=1") == loginLoads + 1; }));
    EXPECT_TRUE(launcher.Running());

    driver::Post(w.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
}

}  // namespace


namespace {

TEST_F(WindowsFlow, GameMenuAndPlacement) {
    driver::WindowInfo login = StartToLogin();
    driver::WindowInfo game = EnterGame(login, SiteUrl(L"/page/entergame_pc.php?title=game&sid=menu"));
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

std::wstring WebBrowserServer() {
    wchar_t value[MAX_PATH] = {};
    DWORD size = sizeof(value);
    ::RegGetValueW(HKEY_LOCAL_MACHINE,
                   L"Software\\Classes\\CLSID\\{8856F961-340A-11D0-A96B-00C04FD705A2}\\InprocServer32", nullptr,
                   RRF_RT_REG_SZ, nullptr, value, &size);
    return value;
}

// A test killed while the stand-in is registered (a time-out skips its destructor)
// leaves it in the machine's registration; the next test that needs Wine's control
// puts the real one back.
TEST(StandInRegistrationLeftBehind, IsPutBackByTheNextTest) {
    ASSERT_TRUE(RestoreWebBrowserRegistration());
    const std::wstring real = WebBrowserServer();
    ASSERT_FALSE(real.empty());
    new StandInRegistration;  // never destroyed, as in a killed test
    EXPECT_EQ(WebBrowserServer(), ProgramFolder() + L"standin.dll");
    EXPECT_TRUE(RestoreWebBrowserRegistration());
    EXPECT_EQ(WebBrowserServer(), real);
    ::SetEnvironmentVariableW(L"TARNLET_STANDIN_LOG", nullptr);
}

class RealControlFlow : public LauncherFixture {
protected:
    void SetUp() override {
        LauncherFixture::SetUp();
        ASSERT_TRUE(RestoreWebBrowserRegistration());  // Wine's own control
    }
};

// The retry, held at the site until the user has moved the window, and its failure:
// the network-problem text comes back (not the checking text: both are yellow, so the
// label's pixels are compared) with the window where the user put it.
void RetryInPlace(ChildProcess& launcher, const std::wstring& replyName, const std::string& path) {
    RECT work = driver::WorkArea();
    driver::WindowInfo w;
    ASSERT_TRUE(WaitUntil([&] {
        auto all = driver::FindWindows(kClass, launcher.Pid());
        if (all.size() != 1) return false;
        w = all[0];
        std::vector<bool> text = YellowMask(w.hwnd, kStatusLabel);
        return w.visible && w.rect.left == (work.right - 1024) / 2 && Count(text) > 50 &&
               ReachesBeyond(text, kStatusLabel.right - kStatusLabel.left, 260);
    }, kTimeout));
    const std::vector<bool> problem = SettledText(w.hwnd);

    PutSiteFile(replyName + L".reply", "stall 60");
    struct Release {
        std::wstring name;
        ~Release() { RemoveSiteFile(name + L".reply"); }
    } release{replyName};
    const int requests = SiteRequests(path);
    driver::Click(w.hwnd, 500, 358);
    // The checking text, while the site holds the page.
    ASSERT_TRUE(WaitUntil([&] {
        std::vector<bool> now = YellowMask(w.hwnd, kStatusLabel);
        return SiteRequests(path) > requests && Count(now) > 50 && Differences(now, problem) > 100;
    }, kTimeout));
    const std::vector<bool> checking = SettledText(w.hwnd);
    EXPECT_GT(Differences(checking, problem), 100);

    ::SetWindowPos(w.hwnd, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(WaitUntil([&] { return driver::Describe(w.hwnd).rect.left == 40; }, kTimeout));
    EXPECT_TRUE(WaitUntil([&] { return Differences(YellowMask(w.hwnd, kStatusLabel), checking) < 20; }, kTimeout))
        << "the checking text is gone before the reply came";

    RemoveSiteFile(replyName + L".reply");
    EXPECT_TRUE(WaitUntil([&] { return Differences(YellowMask(w.hwnd, kStatusLabel), problem) < 20; }, kTimeout));
    driver::WindowInfo after = driver::Describe(w.hwnd);
    EXPECT_EQ(after.rect.left, 40);
    EXPECT_EQ(after.rect.top, 30);
    EXPECT_TRUE(after.visible);
    EXPECT_TRUE(launcher.Running());
    driver::Post(w.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
}

// Wine's own control: it asks the site for the page and, without an HTML engine, fails.
TEST_F(RealControlFlow, NetworkProblemInYellowAndRetryInPlace) {
    MakeDataFolder();
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", SiteUrl(L"/files/real-retry"));
    ASSERT_TRUE(launcher.Start(LauncherPath()));
    RetryInPlace(launcher, L"real-retry", "/files/real-retry");
}

// The stand-in: the page is not on the site, so the first request and the retry fail.
TEST_F(WindowsFlow, RetryStaysWhereTheUserMovedTheWindow) {
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", SiteUrl(L"/files/flow-retry"));
    ASSERT_TRUE(launcher.Start(LauncherPath()));
    RetryInPlace(launcher, L"flow-retry", "/files/flow-retry");
}

TEST_F(WindowsFlow, ClickStormLeavesTheWindowsWorking) {
    driver::WindowInfo login = StartToLogin();
    driver::WindowInfo game = EnterGame(login, SiteUrl(L"/page/entergame_pc.php?title=storm&sid=storm"));
    RECT work = driver::WorkArea();
    // Forty releases on maximise/restore (an even number: back to the work area), with
    // double clicks on the title bar in between.
    for (int i = 0; i < 40; ++i) {
        RECT r = driver::Describe(game.hwnd).rect;
        ::PostMessageW(game.hwnd, WM_LBUTTONUP, 0, MAKELPARAM((r.right - r.left) - 47, 15));
        if (i % 10 == 0) ::PostMessageW(game.hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(200, 10));
    }
    // Minimised by a command posted behind the storm: once it shows, the storm is over.
    // Restored, the window has one of the two placements it can have.
    ::PostMessageW(game.hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(WaitFor([&] { return ::IsIconic(game.hwnd) != FALSE; }));
    ::ShowWindowAsync(game.hwnd, SW_RESTORE);
    RECT r = {};
    EXPECT_TRUE(WaitFor([&] {
        r = driver::Describe(game.hwnd).rect;
        return !::IsIconic(game.hwnd) && (::EqualRect(&r, &work) ||
               (r.right - r.left == 1250 && r.bottom - r.top == 700 && r.left == (work.right - 1250) / 2));
    })) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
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
    // "localhost" would give the label "localhost:8731/redirect/entergame_pc.php"; the
    // page it ends on is at 127.0.0.1. An entry on "localhost" is one of the game's
    // site only when the login page is there too.
    const std::wstring port = SiteUrl(L"").substr(SiteUrl(L"").rfind(L':'));
    const Case cases[] = {
        {"https", TrustedTlsUrl(L"/page/entergame_pc.php?title=tls&sid=tls")},
        {"redirect", L"http://localhost" + port + L"/redirect/entergame_pc.php?sid=r&to=" +
                         std::wstring(L"http%3A%2F%2F127.0.0.1%3A8731%2Fpage%3Ftitle%3Dserver%26sid%3Dr")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool redirect = c.name == std::string("redirect");
        driver::WindowInfo login =
            StartToLogin(L"", redirect ? L"http://localhost" + port + L"/page?title=login&inputs=text:username:player1&entry=1"
                                       : LoginUrl());
        SendStandIn(FindStandInWindow(login.hwnd), kStandInClick, c.entry);
        driver::WindowInfo game;
        ASSERT_TRUE(WaitForOtherWindow(login.hwnd, game));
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

    driver::WindowInfo game = EnterGame(login, SiteUrl(L"/page/entergame_pc.php?title=game&sid=keys"));
    switchBackTo(game.hwnd);
    keyReachesPage(game.hwnd, 'A', "accel 100 41");
    ::DestroyWindow(other);
}

// Closing the launcher from the game window (an upgrade starting, say) tears down
// both windows' browsers before COM goes; the stand-in's records say so afterwards.
TEST_F(WindowsFlow, ClosingWithTheGameOpenTearsDownEveryBrowserFirst) {
    driver::WindowInfo login = StartToLogin();
    driver::WindowInfo game = EnterGame(login, SiteUrl(L"/page/entergame_pc.php?title=game&sid=close"));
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
        MakeDataFolder();
        size_t start = SiteLog().size();
        driver::WindowInfo login = StartToLogin(args);
        ASSERT_TRUE(WaitFor([&] { return !Requests(start, stat).empty(); }));
        // No event marks a report that is not sent: a bounded wait, long for a queued request.
        ::Sleep(3000);
        std::vector<std::string> reports = Requests(start, stat);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(args[0] ? "&ext_1=4&" : "&ext_1=5&"), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find("&user_ip=127.0.0.1&"), std::string::npos) << reports[0];
        driver::Post(login.hwnd, WM_CLOSE);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);

        size_t second = SiteLog().size();
        login = StartToLogin();
        // The page is in and its completion handled; as above, a report that would follow
        // has a bounded time to show.
        ::Sleep(3000);
        EXPECT_TRUE(Requests(second, stat).empty());
        EXPECT_TRUE(Requests(second, "/ic.asp").empty());
        driver::Post(login.hwnd, WM_CLOSE);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
    }
}

// Two or five first starts at once on a new profile: the launcher that stays is the
// one that announces the first run, once: one login request with the first-run
// marker and one active report, round after round.
TEST_F(WindowsFlow, SimultaneousFirstStartsAnnounceTheFirstRunOnce) {
    const std::string stat = "/controller/istat.controller.php";
    const int kRounds = 20;
    for (int starts : {2, 5}) {
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(testing::Message() << starts << " starts, round " << round);
            CleanProfile();
            MakeDataFolder();
            WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", LoginUrl() + L"&regtimes=1");
            const size_t from = SiteLog().size();
            std::vector<std::unique_ptr<ChildProcess>> launchers;
            for (int i = 0; i < starts; ++i) {
                launchers.push_back(std::make_unique<ChildProcess>());
                ASSERT_TRUE(launchers.back()->StartSuspended(LauncherPath()));
            }
            for (auto& p : launchers) ASSERT_TRUE(p->Resume());
            // One goes on and shows its login page; the others hand over to it and end.
            HWND login = nullptr;
            ASSERT_TRUE(WaitFor([&] {
                int running = 0;
                login = nullptr;
                for (auto& p : launchers) {
                    if (!p->Running()) continue;
                    ++running;
                    for (const driver::WindowInfo& w : driver::FindWindows(kClass, p->Pid()))
                        if (w.visible && w.rect.left == LoginCentred().x && FindStandInWindow(w.hwnd)) login = w.hwnd;
                }
                return running == 1 && login != nullptr;
            }));
            EXPECT_TRUE(WaitFor([&] { return !Requests(from, stat).empty(); }));
            driver::Post(login, WM_CLOSE);
            for (auto& p : launchers) EXPECT_EQ(p->Wait(kTimeout), 0u);
            // Every launcher has ended: the log holds every request they made.
            EXPECT_EQ(SiteRequestsSince(from, "regtimes=1"), 1);
            EXPECT_EQ(Requests(from, stat).size(), 1u);
            EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"1");
        }
    }
}

// A profile that cannot be written (the data folder's place is taken by a file)
// still shows its pages, but as a later run: no first-run marker, no active report.
TEST_F(WindowsFlow, UnwritableProfileSendsNoActiveReport) {
    CleanProfile();
    WriteFileBytes(AppDataFolder() + L"Quovi", "not a folder");
    const size_t start = SiteLog().size();
    ASSERT_TRUE(launcher.Start(LauncherPath()));
    const std::string later =
        Narrow(SiteUrl(L"/game/index.php?uid=orv&refer=quovinetcom&showlogintype=3&version=2000&installtime="));
    RECT work = driver::WorkArea();
    driver::WindowInfo login;
    ASSERT_TRUE(WaitFor([&] {
        auto all = Windows();
        if (all.size() != 1) return false;
        login = all[0];
        return login.visible && login.rect.left == (work.right - 1024) / 2 && FindStandInWindow(login.hwnd) != nullptr &&
               standIn.HasPrefix("scroll no " + later);
    }));
    // As in the test above: no event marks a report that is not sent.
    ::Sleep(3000);
    EXPECT_TRUE(Requests(start, "/controller/istat.controller.php").empty());
    EXPECT_TRUE(Requests(start, "/ic.asp").empty());
    driver::Post(login.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
}

// An internet-cafe client on the machine marks both reports of the profile, the
// install report and the first run's active report, with ext_6=1; none gives 2. The
// Pubwin client is the probe whose code is 0.
TEST_F(WindowsFlow, InternetCafeClientMarksTheInstallAndTheActiveReport) {
    const std::string stat = "/controller/istat.controller.php";
    struct Case {
        const wchar_t* key;  // below HKEY_LOCAL_MACHINE; null: no cafe client
        const char* ext6;
    } cases[] = {
        {nullptr, "&ext_6=2&"},
        {L"SOFTWARE\\Hintsoft\\PubwinClient", "&ext_6=1&"},  // code 0
        {L"SOFTWARE\\iCafe8", "&ext_6=1&"},                   // code 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key ? Narrow(c.key) : "no cafe client");
        CleanProfile();
        MakeDataFolder();
        MachineKeys cafe;
        if (c.key) {
            ASSERT_TRUE(cafe.Create(c.key));
        }

        size_t start = SiteLog().size();
        ASSERT_TRUE(launcher.Start(LauncherPath(), L"/setupsucc"));
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
        // The run waits for its report's answer, so the site has it by now.
        std::vector<std::string> reports = Requests(start, stat);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("&ext_1=2&"), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find(c.ext6), std::string::npos) << reports[0];

        start = SiteLog().size();
        driver::WindowInfo login = StartToLogin();
        ASSERT_TRUE(WaitFor([&] { return !Requests(start, stat).empty(); }));
        reports = Requests(start, stat);
        EXPECT_NE(reports[0].find("&ext_1=5&"), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find(c.ext6), std::string::npos) << reports[0];
        driver::Post(login.hwnd, WM_CLOSE);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
    }
}

namespace {

// An opaque point of the login window's background, outside the page,
// and a point of the game window's title bar (bitmap 148, stretched across).
const POINT kLoginBackground = {200, 300};
bool LoginShown(HWND login) { return ShownOnScreen(login, 200, 300, LoginBackgroundPixel(200, 300), kTimeout); }
bool GameTitleShown(HWND game) { return ShownOnScreen(game, 600, 20, SkinPixel(148, 5, 20), kTimeout); }

// Real pointer input: the login window and the restored game window follow a drag;
// pressed while maximised, the game's title bar moves nothing.
TEST_F(WindowsFlow, DragsFollowThePointer) {
    driver::WindowInfo login = StartToLogin();
    const RECT start = login.rect;
    ASSERT_TRUE(LoginShown(login.hwnd));
    POINT from = {start.left + kLoginBackground.x, start.top + kLoginBackground.y};
    driver::Drag(from, {from.x + 150, from.y + 100});
    EXPECT_TRUE(WaitFor([&] {
        RECT r = driver::Describe(login.hwnd).rect;
        return r.left == start.left + 150 && r.top == start.top + 100;
    })) << RectText(driver::Describe(login.hwnd).rect);

    driver::WindowInfo game = EnterGame(login, SiteUrl(L"/page/entergame_pc.php?title=drag&sid=drag"));
    const RECT work = driver::WorkArea();
    ASSERT_TRUE(GameTitleShown(game.hwnd));
    driver::Drag({600, 20}, {750, 120});
    // The minimise button, clicked next, shows that the press and the moves before it
    // were handled; restored, the window is where it was.
    driver::RealClick(game.hwnd, work.right - 75, 15);
    ASSERT_TRUE(WaitFor([&] { return ::IsIconic(game.hwnd) != FALSE; }));
    ::ShowWindowAsync(game.hwnd, SW_RESTORE);
    EXPECT_TRUE(WaitFor([&] {
        RECT r = driver::Describe(game.hwnd).rect;
        return !::IsIconic(game.hwnd) && ::EqualRect(&r, &work);
    })) << RectText(driver::Describe(game.hwnd).rect);
    ASSERT_TRUE(GameTitleShown(game.hwnd));

    // Restored by its button, then dragged by its title bar.
    driver::RealClick(game.hwnd, work.right - 47, 15);
    RECT restored = {};
    ASSERT_TRUE(WaitFor([&] {
        restored = driver::Describe(game.hwnd).rect;
        return restored.right - restored.left == 1250 && restored.left == (work.right - 1250) / 2;
    }));
    ASSERT_TRUE(GameTitleShown(game.hwnd));
    driver::Drag({restored.left + 600, restored.top + 20}, {restored.left + 720, restored.top + 80});
    EXPECT_TRUE(WaitFor([&] {
        RECT r = driver::Describe(game.hwnd).rect;
        return r.left == restored.left + 120 && r.top == restored.top + 60 && r.right - r.left == 1250;
    })) << RectText(driver::Describe(game.hwnd).rect);
    driver::Post(game.hwnd, WM_CLOSE);
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(game.hwnd) && driver::Describe(login.hwnd).visible; }));
}

// The login window's own minimise and close buttons, clicked with the pointer.
TEST_F(WindowsFlow, LoginMinimiseAndCloseButtons) {
    driver::WindowInfo login = StartToLogin();
    ASSERT_TRUE(LoginShown(login.hwnd));
    driver::RealClick(login.hwnd, 911, 177);
    ASSERT_TRUE(WaitFor([&] { return ::IsIconic(login.hwnd) != FALSE; }));
    EXPECT_TRUE(launcher.Running());
    ::ShowWindowAsync(login.hwnd, SW_RESTORE);
    ASSERT_TRUE(WaitFor([&] { return !::IsIconic(login.hwnd) && driver::Describe(login.hwnd).visible; }));
    ASSERT_TRUE(LoginShown(login.hwnd));
    driver::RealClick(login.hwnd, 930, 170);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
}

int JournalCount(const StandInRegistration& standIn, const std::string& line) {
    std::vector<std::string> journal = standIn.Journal();
    return static_cast<int>(std::count(journal.begin(), journal.end(), line));
}

// A double click on the title bar restores and maximises the window, the menu's
// refresh reloads the page, and the title bar's links open their pages in Internet
// Explorer (which asks the site for them).
TEST_F(WindowsFlow, LinksRefreshAndDoubleClickOnTheTitleBar) {
    driver::WindowInfo login = StartToLogin();
    driver::WindowInfo game = EnterGame(login, SiteUrl(L"/page/entergame_pc.php?title=links&sid=links"));
    const RECT work = driver::WorkArea();
    ASSERT_TRUE(GameTitleShown(game.hwnd));
    driver::RealDoubleClick(game.hwnd, 600, 20);
    RECT restored = {};
    EXPECT_TRUE(WaitFor([&] {
        restored = driver::Describe(game.hwnd).rect;
        return restored.right - restored.left == 1250 && restored.bottom - restored.top == 700 &&
               restored.left == (work.right - 1250) / 2 && restored.top == (work.bottom - 700) / 2;
    })) << RectText(restored);
    ASSERT_TRUE(GameTitleShown(game.hwnd));
    driver::RealDoubleClick(game.hwnd, 600, 20);
    EXPECT_TRUE(WaitFor([&] {
        RECT r = driver::Describe(game.hwnd).rect;
        return ::EqualRect(&r, &work);
    })) << RectText(driver::Describe(game.hwnd).rect);
    const int refreshes = JournalCount(standIn, "refresh");
    const int loads = NewRequests("sid=links");
    ChooseMenuItem(game.hwnd, 1);
    EXPECT_TRUE(WaitFor([&] { return JournalCount(standIn, "refresh") == refreshes + 1; }));
    EXPECT_TRUE(WaitFor([&] { return NewRequests("sid=links") == loads + 1; }));

    // Last: Internet Explorer's windows then cover the game's.
    struct Link {
        const char* what;
        int fromRight;  // the button's middle, from the window's right edge
        std::string path, query;
    } links[] = {
        {"service", 375, "/service.html", ""},
        {"official site", 255, "/", ""},
        {"forum", 195, "/index.php", "gid=2158"},
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.what);
        size_t start = SiteLog().size();
        driver::RealClick(game.hwnd, work.right - link.fromRight, 15);
        EXPECT_TRUE(WaitFor([&] {
            for (const std::string& line : Requests(start, link.path))
                if (line.find("\"query\": \"" + link.query + "\"") != std::string::npos) return true;
            return false;
        }));
        driver::KillProcesses(L"iexplore.exe");  // its window would cover the next button
    }

    EXPECT_TRUE(launcher.Running());
}

}  // namespace

// The upgrade the player can follow: the progress window, cancel and failures.
namespace {

const std::wstring kUpgradeFolder = L"Upgrade\\";

class UpgradeFlow : public WindowsFlow {
protected:
    // A signed 2.0.0.1 with the recorder as its installer, served at `installerUrl`
    // (a site path) or, when `installerBytes` is given, those bytes.
    void ServeUpgrade(const std::wstring& installerUrl, const std::string* installerBytes = nullptr) {
        PutSiteFile(L"app.ini", Fixture(L"signed.ini"));
        PutSiteFile(L"Setup_Quoviorv.exe", installerBytes ? *installerBytes : Installer());
        WriteIni(SettingsFile(), L"Common", L"VersionDownLoad", SiteUrl(installerUrl));
    }
    static std::string Installer() { return ReadFileBytes(ProgramFolder() + L"recorder.exe"); }
    static std::string Fixture(const wchar_t* name) { return ReadFileBytes(ProgramFolder() + L"fixtures\\" + name); }
    static std::wstring Upgrade() { return DataFolder() + kUpgradeFolder; }
    // OK on the offer; the progress window that takes the login window's place.
    driver::WindowInfo AcceptOffer(const driver::WindowInfo& login) {
        driver::WindowInfo box;
        EXPECT_TRUE(WaitFor([&] {
            for (const driver::WindowInfo& d : driver::Dialogs(launcher.Pid()))
                if (d.visible && d.title == L"升级提醒") return (box = d, true);
            return false;
        }));
        driver::Post(box.hwnd, WM_COMMAND, IDOK);
        driver::WindowInfo progress;
        EXPECT_TRUE(WaitFor([&] {
            for (const driver::WindowInfo& w : Windows())
                if (w.hwnd != login.hwnd && w.visible) progress = w;
            return progress.hwnd && !driver::Describe(login.hwnd).visible;
        }));
        return progress;
    }
    // The percent the progress window shows ("... 已完成 37%"), or -1.
    static int Percent(HWND progress) {
        std::wstring title = driver::Describe(progress).title;
        size_t at = title.find(L"已完成 ");
        if (at == std::wstring::npos) return -1;
        return std::stoi(title.substr(at + 4));
    }
    // The progress window's button, at the same place for cancel and back.
    static void ClickButton(HWND progress) { driver::Click(progress, 210, 166); }
    // The login window back in front with the page it had, the progress window gone.
    void ExpectLoginBackWithItsPage(const driver::WindowInfo& login, HWND progress, int loginLoads) {
        RECT work = driver::WorkArea();
        EXPECT_TRUE(WaitFor([&] {
            driver::WindowInfo l = driver::Describe(login.hwnd);
            return l.visible && !driver::Describe(progress).visible && l.rect.left == (work.right - 1024) / 2;
        }));
        HWND page = FindStandInWindow(login.hwnd);
        ASSERT_TRUE(page);
        RECT r = {};
        ::GetWindowRect(page, &r);
        EXPECT_EQ(r.left - login.rect.left, 328);
        EXPECT_EQ(SiteRequests("entry=1"), loginLoads);  // kept, not loaded again
        EXPECT_TRUE(launcher.Running());
    }
};

// The installer comes slowly: the progress window follows it, its percent only
// rises, and the end is the installer started and the launcher gone with 0.
TEST_F(UpgradeFlow, ProgressRisesUntilTheInstallerStarts) {
    ServeUpgrade(L"/Quovi/orv/official/Setup_Quoviorv.exe?chunk=16384&gap=60");
    driver::WindowInfo login = StartToLogin();
    driver::WindowInfo progress = AcceptOffer(login);
    EXPECT_EQ(progress.rect.right - progress.rect.left, 420);
    EXPECT_EQ(progress.rect.bottom - progress.rect.top, 200);
    EXPECT_EQ(progress.title.rfind(L"正在下载新版本 2.0.0.1 已完成 ", 0), 0u) << Narrow(progress.title);
    EXPECT_TRUE(progress.exStyle & WS_EX_APPWINDOW);

    std::vector<int> seen;
    EXPECT_TRUE(WaitUntil([&] {
        if (!launcher.Running()) return true;
        int p = Percent(progress.hwnd);
        if (p >= 0 && (seen.empty() || seen.back() != p)) seen.push_back(p);
        return false;
    }, 60000));
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen.size(), 4u);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int p) { return p > 0 && p < 100; }));
    EXPECT_TRUE(WaitFor([&] { return !ReadFileBytes(Upgrade() + L"QuoviTarnletUpgrade.exe.log").empty(); }));
    EXPECT_TRUE(ReadFileBytes(Upgrade() + L"QuoviTarnletUpgrade.exe") == Installer());
    EXPECT_EQ(ReadIni(Upgrade() + L"LastUpgrade.ini", L"version", L"lastUpgradeVer"), L"2.0.0.1");
}

// Cancel halfway: nothing is started or left, the login window is back with its page,
// and the next start offers the version again.
TEST_F(UpgradeFlow, CancelHalfwayLeavesNothingAndTheNextStartOffersAgain) {
    ServeUpgrade(L"/Quovi/orv/official/Setup_Quoviorv.exe?chunk=16384&gap=150");
    driver::WindowInfo login = StartToLogin();
    int loginLoads = SiteRequests("entry=1");
    driver::WindowInfo progress = AcceptOffer(login);
    ASSERT_TRUE(WaitFor([&] { return Percent(progress.hwnd) >= 40; }));
    ClickButton(progress.hwnd);
    ExpectLoginBackWithItsPage(login, progress.hwnd, loginLoads);
    EXPECT_GT(Percent(progress.hwnd), 0);
    EXPECT_LT(Percent(progress.hwnd), 100);
    // The transfer ends at its next piece and its file goes.
    EXPECT_TRUE(WaitFor([&] { return !FileExists(Upgrade() + L"QuoviTarnletUpgrade.exe"); }));
    EXPECT_FALSE(FileExists(Upgrade() + L"QuoviTarnletUpgrade.exe.log"));
    EXPECT_EQ(ReadIni(Upgrade() + L"LastUpgrade.ini", L"version", L"lastUpgradeVer"), L"<missing>");
    driver::Post(login.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
    EXPECT_FALSE(FileExists(Upgrade() + L"QuoviTarnletUpgrade.exe.log"));

    login = StartToLogin();
    progress = AcceptOffer(login);  // offered again
    ClickButton(progress.hwnd);
    ExpectLoginBackWithItsPage(login, progress.hwnd, SiteRequests("entry=1"));
}

// A 404, a reset halfway, an installer that is not the signed one and a signed file
// that is not a program each show why in the progress window, whose button leads
// back to the login window; nothing is remembered.
TEST_F(UpgradeFlow, FailuresAreShownAndLeadBackToTheLogin) {
    const std::string tampered = Installer() + "x";
    const std::string notAProgram = Fixture(L"not-a-program.exe");
    const std::wstring downloadFailed = L"新版本 2.0.0.1 下载失败 ";
    struct Case {
        const char* what;
        std::wstring url;
        const std::string* bytes;
        const wchar_t* versionFile;
        std::wstring shown;
    } cases[] = {
        {"404", L"/Quovi/orv/official/Missing_Setup.exe", nullptr, L"signed.ini",
         downloadFailed + L"下载服务器出错，请稍后再试。"},
        {"reset halfway", L"/Quovi/orv/official/Setup_Quoviorv.exe?chunk=16384&gap=20&cut=400000", nullptr,
         L"signed.ini", downloadFailed + L"下载中断了，请检查网络后再试。"},
        {"hash mismatch", L"/Quovi/orv/official/Setup_Quoviorv.exe", &tampered, L"signed.ini",
         downloadFailed + L"下载的文件校验失败，已删除，请稍后再试。"},
        {"signed, not a program", L"/Quovi/orv/official/Setup_Quoviorv.exe", &notAProgram, L"signed-nonprogram.ini",
         L"新版本 2.0.0.1 安装失败 安装程序无法启动，已删除，请稍后再试。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CleanProfile();
        MakeDataFolder();
        ServeUpgrade(c.url, c.bytes);
        PutSiteFile(L"app.ini", Fixture(c.versionFile));
        driver::WindowInfo login = StartToLogin();
        int loginLoads = SiteRequests("entry=1");
        driver::WindowInfo progress = AcceptOffer(login);
        EXPECT_TRUE(WaitFor([&] { return driver::Describe(progress.hwnd).title == c.shown; }))
            << Narrow(driver::Describe(progress.hwnd).title);
        EXPECT_TRUE(driver::Describe(progress.hwnd).visible);
        EXPECT_FALSE(driver::Describe(login.hwnd).visible);
        ClickButton(progress.hwnd);
        ExpectLoginBackWithItsPage(login, progress.hwnd, loginLoads);
        EXPECT_TRUE(WaitFor([&] { return !FileExists(Upgrade() + L"QuoviTarnletUpgrade.exe"); }));
        EXPECT_FALSE(FileExists(Upgrade() + L"QuoviTarnletUpgrade.exe.log"));
        EXPECT_EQ(ReadIni(Upgrade() + L"LastUpgrade.ini", L"version", L"lastUpgradeVer"), L"<missing>");
        driver::Post(login.hwnd, WM_CLOSE);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
    }
}

// An installer that keeps coming, 1 KB every half second (2 KB/s), never still for a
// read's time-out: the first minute below 4 KB/s ends the download, nothing of it
// stays, and the progress window says why. With the real limit, so it takes a minute
// (run on its own, outside the discovered tests).
using SlowServersUpgrade = UpgradeFlow;

TEST_F(SlowServersUpgrade, InstallerBelowFourKilobytesASecondFails) {
    ServeUpgrade(L"/Quovi/orv/official/Setup_Quoviorv.exe?chunk=1024&gap=500");
    driver::WindowInfo login = StartToLogin();
    driver::WindowInfo progress = AcceptOffer(login);
    const DWORD accepted = ::GetTickCount();
    const std::wstring shown = L"新版本 2.0.0.1 下载失败 下载太慢，已停止，请检查网络后再试。";
    EXPECT_TRUE(WaitUntil([&] { return driver::Describe(progress.hwnd).title == shown; }, 100000))
        << Narrow(driver::Describe(progress.hwnd).title);
    const DWORD elapsed = ::GetTickCount() - accepted;
    EXPECT_GE(elapsed, 59000u);
    EXPECT_LE(elapsed, 75000u);
    EXPECT_TRUE(WaitFor([&] { return !FileExists(Upgrade() + L"QuoviTarnletUpgrade.exe"); }));
    EXPECT_EQ(ReadIni(Upgrade() + L"LastUpgrade.ini", L"version", L"lastUpgradeVer"), L"<missing>");
    driver::Post(login.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
}

// Whether the offer's box comes up within a generous while after the version file
// `file` has been saved: nothing marks a refusal.
bool OfferedAfterSaving(ChildProcess& launcher, const std::wstring& saved, const std::string& file) {
    if (!WaitUntil([&] { return ReadFileBytes(saved) == file; }, kTimeout)) return false;
    return WaitUntil([&] {
        for (const driver::WindowInfo& d : driver::Dialogs(launcher.Pid()))
            if (d.title == L"升级提醒") return true;
        return false;
    }, 3000);
}

// A signed 2.0.0.10 (20010 once its dots are gone) is not offered to this 2.0.0.0 and
// not remembered; one that an older launcher remembered holds back no real version.
TEST_F(UpgradeFlow, MultiDigitVersionIsRefusedAndHoldsNothingBack) {
    const std::wstring lastIni = Upgrade() + L"LastUpgrade.ini";
    ServeUpgrade(L"/Quovi/orv/official/Missing_Setup.exe");
    const std::string multiDigit = Fixture(L"signed-20010.ini");
    PutSiteFile(L"app.ini", multiDigit);
    driver::WindowInfo login = StartToLogin();
    EXPECT_FALSE(OfferedAfterSaving(launcher, Upgrade() + L"app.ini", multiDigit));
    EXPECT_EQ(ReadIni(lastIni, L"version", L"highestSignedVer"), L"<missing>");
    EXPECT_EQ(ReadIni(lastIni, L"version", L"lastUpgradeVer"), L"<missing>");
    driver::Post(login.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);

    WriteIni(lastIni, L"version", L"highestSignedVer", L"2.0.0.10");
    WriteIni(lastIni, L"version", L"lastUpgradeVer", L"2.0.0.10");
    PutSiteFile(L"app.ini", Fixture(L"signed.ini"));
    login = StartToLogin();
    driver::WindowInfo progress = AcceptOffer(login);
    EXPECT_TRUE(WaitFor([&] { return driver::Describe(progress.hwnd).title.find(L"下载失败") != std::wstring::npos; }));
    EXPECT_EQ(ReadIni(lastIni, L"version", L"highestSignedVer"), L"2.0.0.1");
    driver::Post(login.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
}

// The installer starts but the launcher stays at 2.0.0.0 (the recorder installs
// nothing): each later start offers it again, three starts of the installer in all,
// then no more; the log counts them.
TEST_F(UpgradeFlow, UpgradeThatDoesNotTakeIsOfferedThreeTimesInAll) {
    const std::wstring lastIni = Upgrade() + L"LastUpgrade.ini";
    const std::wstring record = Upgrade() + L"QuoviTarnletUpgrade.exe.log";
    // Slow enough to see the progress window before the launcher ends.
    ServeUpgrade(L"/Quovi/orv/official/Setup_Quoviorv.exe?delay=800");
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        driver::WindowInfo login = StartToLogin();
        AcceptOffer(login);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
        // One line of the recorder per start.
        EXPECT_TRUE(WaitFor([&] {
            std::string lines = ReadFileBytes(record);
            return std::count(lines.begin(), lines.end(), '\n') == attempt;
        }));
        EXPECT_EQ(ReadIni(lastIni, L"version", L"lastUpgradeVer"), L"2.0.0.1");
        EXPECT_EQ(ReadIni(lastIni, L"version", L"lastUpgradeAttempts"), std::to_wstring(attempt));
    }
    const std::string file = Fixture(L"signed.ini");
    ::DeleteFileW((Upgrade() + L"app.ini").c_str());
    driver::WindowInfo login = StartToLogin();
    EXPECT_FALSE(OfferedAfterSaving(launcher, Upgrade() + L"app.ini", file));
    driver::Post(login.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
    const std::string log = ReadFileBytes(DataFolder() + L"Tarnlet.log");
    for (const char* event : {
             "signed, due: upgrade offered",
             "upgrade: installer matches the signed hash, started, attempt 1 of 3",
             "signed, due: the upgrade to \"2.0.0.1\" did not take, offered again (attempt 2 of 3)",
             "upgrade: installer matches the signed hash, started, attempt 2 of 3",
             "signed, due: the upgrade to \"2.0.0.1\" did not take, offered again (attempt 3 of 3)",
             "upgrade: installer matches the signed hash, started, attempt 3 of 3",
             "signed, not due: the upgrade to \"2.0.0.1\" did not take in 3 attempts, not offered again",
         })
        EXPECT_NE(log.find(event), std::string::npos) << event;
}

// The page enters the game while the installer downloads. When the download then
// fails, or is cancelled, the progress window's button leaves the game window in
// front; the login window stays hidden behind it.
TEST_F(UpgradeFlow, WithTheGameOpenAFailedOrCancelledUpgradeKeepsTheGameInFront) {
    struct Case {
        const char* what;
        std::wstring url;
        bool cancel;  // else the download fails by itself
    } cases[] = {
        {"reset halfway", L"/Quovi/orv/official/Setup_Quoviorv.exe?chunk=16384&gap=100&cut=400000", false},
        {"cancelled", L"/Quovi/orv/official/Setup_Quoviorv.exe?chunk=16384&gap=150", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CleanProfile();
        MakeDataFolder();
        ServeUpgrade(c.url);
        driver::WindowInfo login = StartToLogin();
        driver::WindowInfo progress = AcceptOffer(login);
        const std::wstring entry = SiteUrl(L"/page/entergame_pc.php?title=game&sid=upgrade");
        SendStandIn(FindStandInWindow(login.hwnd), kStandInClick, entry);
        driver::WindowInfo game;
        ASSERT_TRUE(WaitFor([&] {
            for (const driver::WindowInfo& x : Windows())
                if (x.hwnd != login.hwnd && x.hwnd != progress.hwnd && x.visible) return (game = x, true);
            return false;
        }));
        ASSERT_TRUE(WaitFor([&] { return standIn.Has("scroll no " + Narrow(entry)); }));
        if (c.cancel) {
            ASSERT_TRUE(WaitFor([&] { return Percent(progress.hwnd) >= 20; }));
            EXPECT_LT(Percent(progress.hwnd), 100);
        } else {
            ASSERT_TRUE(WaitFor([&] { return driver::Describe(progress.hwnd).title.find(L"下载失败") != std::wstring::npos; }))
                << Narrow(driver::Describe(progress.hwnd).title);
        }
        ClickButton(progress.hwnd);
        ASSERT_TRUE(WaitFor([&] { return !driver::Describe(progress.hwnd).visible; }));
        EXPECT_TRUE(WaitFor([&] { return ::GetForegroundWindow() == game.hwnd; }));
        // A message sent now is answered once the button's handling has run to its end.
        DWORD_PTR answer = 0;
        EXPECT_TRUE(::SendMessageTimeoutW(login.hwnd, WM_NULL, 0, 0, SMTO_BLOCK, kTimeout, &answer));
        EXPECT_FALSE(driver::Describe(login.hwnd).visible);
        EXPECT_TRUE(driver::Describe(game.hwnd).visible);
        EXPECT_EQ(::GetForegroundWindow(), game.hwnd);
        EXPECT_TRUE(WaitFor([&] { return !FileExists(Upgrade() + L"QuoviTarnletUpgrade.exe"); }));
        EXPECT_FALSE(FileExists(Upgrade() + L"QuoviTarnletUpgrade.exe.log"));

        // Closing the game then brings the login window back, as it always does.
        driver::Post(game.hwnd, WM_CLOSE);
        EXPECT_TRUE(WaitFor([&] { return !::IsWindow(game.hwnd) && driver::Describe(login.hwnd).visible; }));
        driver::Post(login.hwnd, WM_CLOSE);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
    }
}

// An older signed version file, replayed after a newer signed one was seen (and not
// installed), is not offered; a file without a valid signature changes nothing.
TEST_F(UpgradeFlow, ReplayOfAnOlderSignedVersionIsNotOffered) {
    const std::wstring lastIni = Upgrade() + L"LastUpgrade.ini";
    ServeUpgrade(L"/Quovi/orv/official/Missing_Setup.exe");
    PutSiteFile(L"app.ini", Fixture(L"signed-2002.ini"));
    driver::WindowInfo login = StartToLogin();
    driver::WindowInfo progress = AcceptOffer(login);
    EXPECT_TRUE(WaitFor([&] { return driver::Describe(progress.hwnd).title.find(L"下载失败") != std::wstring::npos; }));
    EXPECT_EQ(ReadIni(lastIni, L"version", L"highestSignedVer"), L"2.0.0.2");
    driver::Post(login.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);

    std::string unsignedNewer = Fixture(L"signed-2002.ini");
    unsignedNewer.replace(unsignedNewer.find("2.0.0.2"), 7, "2.0.0.9");
    for (const std::string& file : {Fixture(L"signed.ini"), unsignedNewer}) {
        PutSiteFile(L"app.ini", file);
        ::DeleteFileW((Upgrade() + L"app.ini").c_str());
        login = StartToLogin();
        // The check runs as soon as the file is saved; nothing marks a refusal, so a
        // box is looked for a generous while after that.
        ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(Upgrade() + L"app.ini") == file; }));
        EXPECT_FALSE(WaitUntil([&] {
            for (const driver::WindowInfo& d : driver::Dialogs(launcher.Pid()))
                if (d.title == L"升级提醒") return true;
            return false;
        }, 3000));
        EXPECT_EQ(ReadIni(lastIni, L"version", L"highestSignedVer"), L"2.0.0.2");
        EXPECT_EQ(ReadIni(lastIni, L"version", L"lastUpgradeVer"), L"<missing>");
        driver::Post(login.hwnd, WM_CLOSE);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
    }
}

}  // namespace

// One launcher at a time.
namespace {

class SingleInstance : public WindowsFlow {
protected:
    // Another start of the launcher with `args`; its exit code once it has ended.
    DWORD StartAgain(const std::wstring& args = L"") {
        ChildProcess second;
        EXPECT_TRUE(second.Start(LauncherPath(), args));
        DWORD code = second.Wait(kTimeout);
        second.Kill();
        return code;
    }
    // Every window of the class, of every process.
    static size_t AllLauncherWindows() { return driver::FindWindows(kClass).size(); }
    static void Minimize(HWND w) { ::ShowWindowAsync(w, SW_MINIMIZE); }
};

TEST_F(SingleInstance, SecondStartBringsTheLoginWindowForwardAndEnds) {
    driver::WindowInfo login = StartToLogin();
    Minimize(login.hwnd);
    ASSERT_TRUE(WaitFor([&] { return ::IsIconic(login.hwnd); }));
    EXPECT_EQ(StartAgain(), 0u);
    EXPECT_TRUE(WaitFor([&] { return !::IsIconic(login.hwnd) && ::GetForegroundWindow() == login.hwnd; }));
    EXPECT_EQ(AllLauncherWindows(), 1u);
    EXPECT_TRUE(launcher.Running());

    // From the start-at-logon entry it only ends: the window stays where it is.
    Minimize(login.hwnd);
    ASSERT_TRUE(WaitFor([&] { return ::IsIconic(login.hwnd); }));
    EXPECT_EQ(StartAgain(L"/autorun"), 0u);
    EXPECT_TRUE(::IsIconic(login.hwnd));
    EXPECT_EQ(AllLauncherWindows(), 1u);
}

TEST_F(SingleInstance, WithTheGameOpenTheGameWindowComesForward) {
    driver::WindowInfo login = StartToLogin();
    driver::WindowInfo game = EnterGame(login, SiteUrl(L"/page/entergame_pc.php?title=game&sid=one"));
    Minimize(game.hwnd);
    ASSERT_TRUE(WaitFor([&] { return ::IsIconic(game.hwnd); }));
    EXPECT_EQ(StartAgain(), 0u);
    EXPECT_TRUE(WaitFor([&] { return !::IsIconic(game.hwnd) && ::GetForegroundWindow() == game.hwnd; }));
    EXPECT_FALSE(driver::Describe(login.hwnd).visible);
    EXPECT_EQ(Windows().size(), 2u);
}

// The report runs are not held back by a running launcher, and hold back nothing.
TEST_F(SingleInstance, ReportRunsBesideARunningLauncher) {
    // Not a first run: the running launcher's own report could land inside the count.
    WriteIni(SettingsFile(), L"Common", L"RunCount", L"5");
    driver::WindowInfo login = StartToLogin();
    Minimize(login.hwnd);
    ASSERT_TRUE(WaitFor([&] { return ::IsIconic(login.hwnd); }));
    int reports = SiteRequests("/controller/istat.controller.php");
    EXPECT_EQ(StartAgain(L"/setupsucc"), 0u);
    EXPECT_EQ(SiteRequests("/controller/istat.controller.php"), reports + 1);
    EXPECT_TRUE(::IsIconic(login.hwnd));  // not brought forward

    // A report run that is still waiting for the address lookup does not keep a
    // normal start from showing its login window.
    PutSiteFile(L"ic.asp.reply", "stall 6");
    int echoes = SiteRequests("/ic.asp");
    ChildProcess report;
    ASSERT_TRUE(report.Start(LauncherPath(), L"/uninstallsucc"));
    ASSERT_TRUE(WaitFor([&] { return SiteRequests("/ic.asp") > echoes; }));
    driver::Post(login.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
    StartToLogin();
    EXPECT_TRUE(report.Running());
    EXPECT_EQ(report.Wait(kTimeout), 0u);
    RemoveSiteFile(L"ic.asp.reply");
}

// A report run's hidden window is a window of the class too, but it is no running
// launcher: its answer to a new start is not the running launcher's. Asked first, it
// must not stop the new start from bringing the running launcher forward.
TEST_F(SingleInstance, BesideAReportRunTheRunningLauncherComesForward) {
    // Not a first run: the report run is the only one to ask for the address.
    WriteIni(SettingsFile(), L"Common", L"RunCount", L"5");
    driver::WindowInfo login = StartToLogin();
    Minimize(login.hwnd);
    ASSERT_TRUE(WaitFor([&] { return ::IsIconic(login.hwnd); }));
    // The report run stays while its address lookup waits.
    PutSiteFile(L"ic.asp.reply", "stall 60");
    int echoes = SiteRequests("/ic.asp");
    ChildProcess report;
    ASSERT_TRUE(report.Start(LauncherPath(), L"/uninstallsucc"));
    std::vector<driver::WindowInfo> hidden;
    ASSERT_TRUE(WaitFor([&] {
        hidden = driver::FindWindows(kClass, report.Pid());
        return hidden.size() == 1 && SiteRequests("/ic.asp") > echoes;
    }));
    EXPECT_FALSE(hidden[0].visible);
    // The new start asks the windows in z-order: the report run's newer window comes
    // before the minimised login window.
    HWND first = nullptr;
    for (HWND w = ::GetTopWindow(nullptr); w && !first; w = ::GetWindow(w, GW_HWNDNEXT))
        if (w == hidden[0].hwnd || w == login.hwnd) first = w;
    ASSERT_EQ(first, hidden[0].hwnd);

    EXPECT_EQ(StartAgain(), 0u);
    EXPECT_TRUE(WaitFor([&] { return !::IsIconic(login.hwnd) && ::GetForegroundWindow() == login.hwnd; }));
    EXPECT_TRUE(launcher.Running());
    EXPECT_EQ(Windows().size(), 1u);
    // The report run goes on, and ends once its lookup has its answer.
    EXPECT_TRUE(report.Running());
    RemoveSiteFile(L"ic.asp.reply");
    EXPECT_EQ(report.Wait(kTimeout), 0u);
    EXPECT_EQ(AllLauncherWindows(), 1u);
}

// A launcher on its way out (its windows gone, its process still ending) does not
// keep a new start from running: the new one waits for it to end, then starts.
TEST_F(SingleInstance, StartWhileTheOldOneEndsWaitsForItThenStarts) {
    // The old launcher's control is slow to let go: its process lingers 3 s after its
    // windows have gone.
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", LoginUrl());
    ChildProcess old;
    ::SetEnvironmentVariableW(L"TARNLET_STANDIN_LINGER_MS", L"3000");
    bool started = old.Start(LauncherPath());
    ::SetEnvironmentVariableW(L"TARNLET_STANDIN_LINGER_MS", nullptr);
    ASSERT_TRUE(started);
    std::vector<driver::WindowInfo> oldWindows;
    ASSERT_TRUE(WaitFor([&] {
        oldWindows = driver::FindWindows(kClass, old.Pid());
        return oldWindows.size() == 1 && FindStandInWindow(oldWindows[0].hwnd);
    }));
    driver::Post(oldWindows[0].hwnd, WM_CLOSE);
    ASSERT_TRUE(WaitFor([&] { return driver::FindWindows(kClass, old.Pid()).empty(); }));
    EXPECT_TRUE(old.Running()) << "the old launcher ended before the new start";

    ASSERT_TRUE(launcher.Start(LauncherPath()));
    ASSERT_TRUE(WaitFor([&] { return !Windows().empty(); }));
    EXPECT_FALSE(old.Running());  // its first window came only after the old one had ended
    EXPECT_EQ(old.Wait(0), 0u);
    EXPECT_TRUE(WaitFor([&] { return driver::Describe(Windows()[0].hwnd).visible; }));
    EXPECT_EQ(AllLauncherWindows(), 1u);
}

}  // namespace

namespace {

// The demo's way in (scripts/run): a person's click on the link the stand-in
// paints on the test site's login page enters the game.
TEST_F(WindowsFlow, ClickOnThePaintedGameLinkEntersTheGame) {
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", SiteUrl(L"/game/index.php?uid=orv&showlogintype=3"));
    ASSERT_TRUE(launcher.Start(LauncherPath()));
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
    ASSERT_TRUE(WaitForOtherWindow(login.hwnd, game));
    EXPECT_TRUE(standIn.Has("cancelled " + entry));
    EXPECT_TRUE(WaitFor([&] { return standIn.Has("scroll no " + entry); }));
    // The click followed the link once.
    EXPECT_EQ(standIn.Count("click " + entry), 1);
}

}  // namespace
