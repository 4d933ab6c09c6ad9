// The login and game windows in-process, with the stand-in control.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <new>
#include <string>

#include "Pump.h"
#include "WorkArea.h"
#include "StandIn.h"
#include "StandInHost.h"
#include "driver/Driver.h"
#include "app/GlobalModule.h"
#include "app/MainWindow.h"
#include "forms/FormGame.h"
#include "forms/GameEntry.h"
#include "forms/GameText.h"
#include "forms/LoginWaits.h"
#include "build_config.h"
#include "support/Site.h"
#include "win/UiTask.h"

using namespace testing_support;

namespace {

TEST(GameText, ServerFromLocation) {
    struct Case {
        const wchar_t* location;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"http://s12.game.example/entergame_pc.php?x=1", L"s12"},
        {L"http://localhost:8731/game", L"localhost:8731/game"},  // no "." at all: all of it
        {L"https://s1.game.example/", L"s1"},                     // the release hosts' scheme
        {L"HTTPS://S3.game.example/", L"S3"},                     // schemes in any letter case
        {L"Http://s4.game.example/", L"s4"},
        {L"ftp://s5.game.example/", L"kept"},                     // another scheme: unchanged
        {L"httpx://s6.game.example/", L"kept"},
        {L"res://ieframe.dll/x.htm#https://s7.example/", L"s7"},
        {L"https://", L""},
        {L"", L"kept"},
        {L"res://ieframe.dll/x.htm#http://s9.example/", L"s9"},   // after the first "http://"
        {L"http://", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(GameServerFromLocation(c.location, L"kept"), c.expected) << c.location;
    const std::wstring longHost(100000, L'h');
    EXPECT_EQ(GameServerFromLocation(L"http://" + longHost + L".example/", L"kept"), longHost);
}

// A game entry goes to a host of the game's site: the configured game site's or the
// login address's, or a subdomain of either; its page is entergame_pc.php, with a query.
TEST(GameEntry, OnlyTheGameSiteOrTheLoginSiteEnters) {
    const std::wstring site = L"https://game.quovinet.com";
    const std::wstring login = L"http://www.quovi-login.example/game/index.php?uid=orv&version=2000";
    struct Case {
        const wchar_t* address;
        bool enters;
    };
    const Case cases[] = {
        {L"https://game.quovinet.com/game/entergame_pc.php?sid=1", true},
        {L"https://game.quovinet.com/entergame_pc.php?sid=1", true},
        {L"https://s12.game.quovinet.com/entergame_pc.php?sid=1", true},
        {L"https://a.s12.game.quovinet.com/entergame_pc.php?sid=1", true},
        {L"HTTPS://GAME.QuoviNet.COM./entergame_pc.php?sid=1", true},
        {L"https://game.quovinet.com:8080/entergame_pc.php?sid=1", true},
        {L"https://player@game.quovinet.com/entergame_pc.php?sid=1", true},
        {L"https://www.quovi-login.example/entergame_pc.php?sid=2", true},
        {L"https://s1.www.quovi-login.example/x/entergame_pc.php?sid=2", true},
        // The game's site is https: so is its entry, on either site.
        {L"http://game.quovinet.com/entergame_pc.php?sid=1", false},
        {L"http://s12.game.quovinet.com/entergame_pc.php?sid=1", false},
        {L"http://www.quovi-login.example/entergame_pc.php?sid=2", false},
        // The entry named in another page's query is no entry.
        {L"https://game.quovinet.com/redirect?to=/entergame_pc.php?sid=1", false},
        // Foreign hosts, also with the entry in their query.
        {L"http://elsewhere.example/entergame_pc.php?sid=1", false},
        {L"http://elsewhere.example/ad?x=entergame_pc.php?sid=1", false},
        {L"http://elsewhere.example/ad?next=https://game.quovinet.com/entergame_pc.php?sid=1", false},
        {L"http://evilgame.quovinet.com/entergame_pc.php?sid=1", false},
        {L"http://quovinet.com/entergame_pc.php?sid=1", false},
        {L"http://game.quovinet.com.elsewhere.example/entergame_pc.php?sid=1", false},
        {L"http://game.quovinet.com@elsewhere.example/entergame_pc.php?sid=1", false},
        {L"http://elsewhere.example\\@game.quovinet.com/entergame_pc.php?sid=1", false},
        {L"http://elsewhere.example#@game.quovinet.com/entergame_pc.php?sid=1", false},
        {L"http://elsewhere.example?@game.quovinet.com/entergame_pc.php?sid=1", false},
        {L"http://%67ame.quovinet.com/entergame_pc.php?sid=1", false},
        {L"http://quovi-login.example/entergame_pc.php?sid=1", false},
        {L"http:///entergame_pc.php?sid=1", false},
        // Not web addresses, or not the entry.
        {L"ftp://game.quovinet.com/entergame_pc.php?sid=1", false},
        {L"javascript:'https://game.quovinet.com/entergame_pc.php?sid=1'", false},
        {L"https://game.quovinet.com/entergame_pc.php", false},
        {L"https://game.quovinet.com/EnterGame_pc.php?sid=1", false},
        {L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsGameEntry(c.address, site, login), c.enters) << Ascii(c.address);

    // An address literal has no subdomains; the port is not part of the host.
    const std::wstring dev = L"http://127.0.0.1:8731";
    const Case literal[] = {
        {L"http://127.0.0.1:8731/x/entergame_pc.php?sid=7", true},
        {L"http://127.0.0.1/entergame_pc.php?sid=7", true},
        {L"http://localhost:8731/entergame_pc.php?sid=7", false},
        {L"http://x.127.0.0.1:8731/entergame_pc.php?sid=7", false},
        {L"http://127.0.0.10:8731/entergame_pc.php?sid=7", false},
    };
    for (const Case& c : literal) EXPECT_EQ(IsGameEntry(c.address, dev, L""), c.enters) << Ascii(c.address);
    // With the login page on another host, that host enters too.
    EXPECT_TRUE(IsGameEntry(L"http://localhost:8731/entergame_pc.php?sid=7", dev, L"http://LOCALHOST:8731/login"));
}

TEST(GameText, TitleRewrite) {
    EXPECT_EQ(GameTitle(L"quovinet - orv quovinetquovinet"), L"Quovi - orv QuoviQuovi");
    EXPECT_EQ(GameTitle(L"Quovinet QUOVINET"), L"Quovinet QUOVINET");
    EXPECT_EQ(GameTitle(L""), L"");
}

SIZE kSkinSizes[TB_TITLE] = {{10, 38}, {28, 24}, {27, 24}, {26, 24}, {55, 24},
                              {55, 24}, {55, 24}, {55, 24}, {55, 24}, {33, 33}};

TEST(GameLayout, ButtonsAtWidth1250) {
    TitleBarLayout l = ComputeTitleBarLayout(1250, kSkinSizes);
    struct Case {
        TitleBarPart part;
        RECT expected;
    };
    const Case cases[] = {
        {TB_BACKGROUND, {0, 0, 1250, 38}},   {TB_CLOSE, {1217, 3, 1245, 27}}, {TB_MAXIMIZE, {1189, 3, 1216, 27}},
        {TB_MINIMIZE, {1162, 3, 1188, 27}},  {TB_MENU, {1087, 3, 1142, 27}},  {TB_FORUM, {1027, 3, 1082, 27}},
        {TB_OFFICIAL, {967, 3, 1022, 27}},   {TB_PAY, {907, 3, 962, 27}},     {TB_SERVICE, {847, 3, 902, 27}},
        {TB_LOGO, {5, 1, 31, 31}},           {TB_TITLE, {41, 6, 341, 26}},
    };
    for (const Case& c : cases) {
        const RECT& r = l.parts[c.part];
        EXPECT_TRUE(::EqualRect(&r, &c.expected))
            << c.part << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST(GameLayout, MissingBitmapShiftsTheButtonsToItsLeft) {
    SIZE sizes[TB_TITLE];
    std::copy(std::begin(kSkinSizes), std::end(kSkinSizes), sizes);
    sizes[TB_MENU] = {0, 0};
    TitleBarLayout l = ComputeTitleBarLayout(1250, sizes);
    TitleBarLayout full = ComputeTitleBarLayout(1250, kSkinSizes);
    EXPECT_EQ(l.parts[TB_MENU].left, l.parts[TB_MENU].right);
    EXPECT_EQ(l.parts[TB_MINIMIZE].left, full.parts[TB_MINIMIZE].left);  // right of it: unmoved
    for (TitleBarPart p : {TB_FORUM, TB_OFFICIAL, TB_PAY, TB_SERVICE}) {
        EXPECT_EQ(l.parts[p].left, full.parts[p].left + 55) << p;
        EXPECT_EQ(l.parts[p].right, full.parts[p].right + 55) << p;
    }
}

// The launcher's windows in this process: the shared class, the login form of the
// application object, and the stand-in as the browser.
class Forms : public StandInHostTest {
protected:
    void SetUp() override {
        StandInHostTest::SetUp();
        if (HasFatalFailure()) return;
        CGlobalModule& m = *g_pGlobalModule;
        m.m_hInstance = ::GetModuleHandleW(nullptr);
        wcscpy_s(m.m_szWindowClass, L"QuoviTarnletFormsTest");
        wcscpy_s(m.m_szTitle, L"QuoviOrvane");
        RegisterMainWindowClass(m.m_hInstance);
    }
    void TearDown() override {
        g_pGlobalModule->m_formLogin.Close();
        StandInHostTest::TearDown();
    }
    CFormLogin& Login() { return g_pGlobalModule->m_formLogin; }
    // The login window on `page`, once its document has completed.
    void OpenLogin(const std::wstring& page) {
        g_pGlobalModule->m_strLoginUrl = SiteUrl(page);
        Login().SetRect(0, 0, 1024, 651);
        ASSERT_TRUE(Login().Init());
        Login().Start();
        Login().OnAddressReady();
        bool loaded = PumpUntil([&] { return lib->Has("scroll no " + Narrow(SiteUrl(page))); });
        std::string journal;
        for (const std::string& line : lib->Journal()) journal += line + "\n";
        ASSERT_TRUE(loaded) << journal;
    }
    static std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
    void Click(const std::wstring& url) { SendStandIn(FindStandInWindow(Login().GetHwnd()), kStandInClick, url); }
};

// The report-only runs' window: never shown, no taskbar button.
TEST_F(Forms, HiddenWindowOfTheReportRuns) {
    ASSERT_TRUE(Login().CreateHidden());
    HWND w = Login().GetHwnd();
    PumpPosted();
    EXPECT_FALSE(::IsWindowVisible(w));
    LONG_PTR ex = ::GetWindowLongPtrW(w, GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(ex & WS_EX_APPWINDOW);
    EXPECT_EQ(FindStandInWindow(w), nullptr);  // no browser either
}

TEST_F(Forms, LastTextOrHiddenUsernameWins) {
    // The inputs that must be passed over stand after the winner, so taking any of them shows.
    OpenLogin(L"/page?title=login&inputs=text:username:first|hidden:username:last|password:username:secret|"
              L"text:UserName:other|hidden:USERNAME:upper|text:user:nobody|submit:username:button|hidden:username");
    EXPECT_EQ(g_pGlobalModule->m_strUserName, L"last");
    // Shown with the page in place, centred.
    RECT r = {};
    ::GetWindowRect(Login().GetHwnd(), &r);
    RECT work = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(r.left, (work.right - 1024) / 2);
    RECT page = {};
    ::GetWindowRect(Login().m_browser.m_hWnd, &page);
    EXPECT_EQ(page.right - page.left, 603);
    EXPECT_EQ(page.bottom - page.top, 344);
}

// A taskbar on the left and at the top: the work area starts at (60, 40). The
// window comes up centred on it at once, 60 + (964 - 1024) / 2 and 40 + (728 - 651) / 2,
// with its skin and a taskbar button before the page has come, and stays there.
TEST_F(Forms, ComesUpAtOnceCentredOnAWorkAreaThatDoesNotStartAtZero) {
    WorkAreaForTest work({60, 40, 1024, 768});
    ASSERT_EQ(work.Taken(), "");
    PutSiteFile(L"forms-centred.html", "<html><head><title>login</title></head><body></body></html>");
    PutSiteFile(L"forms-centred.html.reply", "delay 2");
    struct Release {
        ~Release() { RemoveSiteFile(L"forms-centred.html.reply"); }
    } release;
    g_pGlobalModule->m_strLoginUrl = SiteUrl(L"/files/forms-centred.html");
    Login().SetRect(0, 0, 1024, 651);
    ASSERT_TRUE(Login().Init());
    Login().Start();
    Login().OnAddressReady();
    HWND w = Login().GetHwnd();
    RECT r = {}, page = {};
    ::GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 78);
    EXPECT_TRUE(::IsWindowVisible(w));
    EXPECT_TRUE(::GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    EXPECT_FALSE(::GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    ::GetWindowRect(FindStandInWindow(w), &page);
    EXPECT_LT(page.right, r.left);  // the page area is empty until the page completes
    EXPECT_FALSE(lib->Has("scroll no " + Narrow(SiteUrl(L"/files/forms-centred.html"))));
    ASSERT_TRUE(PumpUntil([&] {
        return ::GetWindowRect(FindStandInWindow(w), &page) && page.left - r.left == 328 && page.top - r.top == 187;
    }));
    ::GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 78);
}

TEST_F(Forms, ThousandsOfInputs) {
    OpenLogin(L"/page?title=many&n=5000&inputs=hidden:username:after-many");
    EXPECT_EQ(g_pGlobalModule->m_strUserName, L"after-many");
}

TEST_F(Forms, OnlyTheExactEntryAddressOpensTheGame) {
    OpenLogin(L"/page?title=login");
    struct Case {
        const wchar_t* path;
        bool enters;
    };
    const Case cases[] = {{L"/game/entergame_pc.php", false},
                          {L"/game/EnterGame_pc.php?sid=1", false},
                          {L"/game/entergame_pc.phpx?sid=1", false},
                          {L"/x/entergame_pc.php?sid=7", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        Click(SiteUrl(c.path));
        PumpPosted();  // a game request, posted during the click, has been handled
        EXPECT_EQ(g_pGlobalModule->m_pFormGame != nullptr, c.enters);
        EXPECT_EQ(Login().GetGameUrl(), c.enters ? SiteUrl(c.path) : L"");
        EXPECT_EQ(lib->Has("cancelled " + Narrow(SiteUrl(c.path))), c.enters);
    }
    ASSERT_TRUE(g_pGlobalModule->m_pFormGame);
    EXPECT_FALSE(::IsWindowVisible(Login().GetHwnd()));
    HWND game = g_pGlobalModule->m_pFormGame->GetHwnd();
    // The game window on the captured address; closing it brings the login window back.
    EXPECT_TRUE(PumpUntil([&] { return lib->Has("navigate2 " + Narrow(SiteUrl(L"/x/entergame_pc.php?sid=7"))); }));
    ::PostMessageW(game, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(game) && ::IsWindowVisible(Login().GetHwnd()); }));
    EXPECT_EQ(g_pGlobalModule->m_pFormGame, nullptr);
}

// Only the page itself enters the game, and only on a host of the game's site: an
// entry address in a frame (from its source or its script), on a foreign host, or in
// the query of a foreign address is an ordinary navigation.
TEST_F(Forms, OnlyThePageOnTheGameSiteEntersTheGame) {
    // The dev build's game site is the test site at 127.0.0.1; "localhost" is foreign.
    const std::wstring foreign = L"http://localhost" + SiteUrl(L"").substr(SiteUrl(L"").rfind(L':'));
    const std::wstring inFrame = SiteUrl(L"/game/entergame_pc.php?sid=frame");
    const std::wstring scripted = SiteUrl(L"/game/entergame_pc.php?sid=frame-script");
    const std::wstring foreignFrame = foreign + L"/page?title=ad&x=entergame_pc.php?sid=foreign-frame";
    PutSiteFile(L"forms-entry-frame.html",
                "<html><body><script>location.href = \"" + Narrow(scripted) + "\";</script></body></html>");
    PutSiteFile(L"forms-entry.html", "<html><head><title>login</title></head><body>"
                                     "<iframe src=\"/game/entergame_pc.php?sid=frame\"></iframe>"
                                     "<iframe src=\"/files/forms-entry-frame.html\"></iframe>"
                                     "<iframe src=\"" + Narrow(foreignFrame) + "\"></iframe></body></html>");
    OpenLogin(L"/files/forms-entry.html");
    PumpPosted();
    EXPECT_EQ(g_pGlobalModule->m_pFormGame, nullptr);
    EXPECT_EQ(Login().GetGameUrl(), L"");
    for (const std::wstring& frame : {inFrame, scripted, foreignFrame}) {
        SCOPED_TRACE(Narrow(frame));
        EXPECT_FALSE(lib->Has("cancelled " + Narrow(frame)));
        EXPECT_TRUE(PumpUntil([&] { return lib->Has("scroll no " + Narrow(frame)); }));
    }
    EXPECT_TRUE(::IsWindowVisible(Login().GetHwnd()));
    EXPECT_EQ(Login().m_statusLabel.GetText(), L"");

    // The page itself, to a foreign host: it goes there, as any link would.
    const std::wstring addresses[] = {
        foreign + L"/page?title=foreign&entergame_pc.php?sid=foreign",
        foreign + L"/page?title=query&next=" + SiteUrl(L"/x/entergame_pc.php?sid=query"),
    };
    for (const std::wstring& url : addresses) {
        SCOPED_TRACE(Narrow(url));
        Click(url);
        ASSERT_TRUE(PumpUntil([&] { return lib->Has("scroll no " + Narrow(url)); }));
        PumpPosted();
        EXPECT_EQ(g_pGlobalModule->m_pFormGame, nullptr);
        EXPECT_FALSE(lib->Has("cancelled " + Narrow(url)));
        EXPECT_EQ(Login().GetGameUrl(), L"");
    }
    // The entry on the game's site still enters.
    const std::wstring entry = SiteUrl(L"/x/entergame_pc.php?sid=top");
    Click(entry);
    PumpPosted();
    ASSERT_NE(g_pGlobalModule->m_pFormGame, nullptr);
    EXPECT_EQ(Login().GetGameUrl(), entry);
    EXPECT_TRUE(lib->Has("cancelled " + Narrow(entry)));
}

// A frame that fails is the page's own business: the page stays in view, without the
// network-problem message; a failing page itself still shows it.
TEST_F(Forms, AFailingFrameLeavesThePageInView) {
    const std::wstring page = L"/page?title=login&frames=/status/404|/page%3Ftitle%3Dad|/status/500";
    OpenLogin(page);
    ASSERT_TRUE(lib->Has("navigateerror 194 " + Narrow(SiteUrl(L"/status/404")) + " cancelled"));
    ASSERT_TRUE(lib->Has("navigateerror 1f4 " + Narrow(SiteUrl(L"/status/500")) + " cancelled"));
    PumpPosted();
    EXPECT_EQ(Login().m_statusLabel.GetText(), L"");
    RECT r = {}, work = {}, inner = {};
    ::GetWindowRect(Login().GetHwnd(), &r);
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(r.left, (work.right - 1024) / 2);
    ::GetWindowRect(Login().m_browser.m_hWnd, &inner);
    EXPECT_EQ(inner.left - r.left, 328);
    EXPECT_EQ(inner.right - inner.left, 603);
    EXPECT_EQ(inner.bottom - inner.top, 344);
}

// A login address the navigation policy refuses never reaches the browser; the window
// shows the network-problem message instead of staying parked off-screen, and a
// retry gives the same.
TEST_F(Forms, ARefusedLoginAddressShowsTheNetworkProblem) {
    const std::wstring problem = L"检测到您的网络异常，点击这里重试！";
    const std::wstring refused = L"search-ms:query=x&crumb=location:\\\\127.0.0.1@8731\\forms-refused";
    g_pGlobalModule->m_strLoginUrl = refused;
    Login().SetRect(0, 0, 1024, 651);
    ASSERT_TRUE(Login().Init());
    Login().Start();
    Login().OnAddressReady();
    ASSERT_TRUE(PumpUntil([&] { return Login().m_statusLabel.GetText() == problem; }));
    RECT r = {}, work = {};
    ::GetWindowRect(Login().GetHwnd(), &r);
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(r.left, (work.right - 1024) / 2);
    EXPECT_TRUE(::IsWindowVisible(Login().GetHwnd()));
    EXPECT_EQ(lib->Count("handover "), 0);
    EXPECT_EQ(lib->Count("fetch "), 0);

    ::SendMessageW(Login().GetHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(500, 360));
    EXPECT_EQ(Login().m_statusLabel.GetText(), L"正在检测您的网络环境，请稍后...");
    EXPECT_TRUE(PumpUntil([&] { return Login().m_statusLabel.GetText() == problem; }));
    EXPECT_EQ(lib->Count("handover "), 0);
    EXPECT_EQ(lib->Count("fetch "), 0);
}

TEST_F(Forms, ErrorsAfterTheReturnFromTheGameChangeNothing) {
    OpenLogin(L"/page?title=login");
    RECT before = {};
    ::SetWindowPos(Login().GetHwnd(), nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::GetWindowRect(Login().GetHwnd(), &before);
    g_pGlobalModule->m_strLoginUrl = SiteUrl(L"/status/500");
    Login().OnGameClosed();
    EXPECT_TRUE(PumpUntil([&] { return lib->Has("navigateerror 1f4 " + Narrow(SiteUrl(L"/status/500")) + " cancelled"); }));
    PumpPosted();
    EXPECT_EQ(Login().m_statusLabel.GetText(), L"");
    RECT after = {};
    ::GetWindowRect(Login().GetHwnd(), &after);
    EXPECT_TRUE(::EqualRect(&before, &after));
}

// The hidden login page failing while the game is open never brings the login
// window over the game; the player sees the problem on coming back, and a retry works.
TEST_F(Forms, LoginStaysHiddenWhileTheGameIsOpen) {
    const std::wstring problem = L"检测到您的网络异常，点击这里重试！";
    OpenLogin(L"/page?title=login&entry=hidden");
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(Login().GetHwnd()) != FALSE; }));
    Click(SiteUrl(L"/x/entergame_pc.php?sid=hidden"));
    ASSERT_TRUE(PumpUntil([&] { return g_pGlobalModule->m_pFormGame != nullptr; }));
    HWND login = Login().GetHwnd(), game = g_pGlobalModule->m_pFormGame->GetHwnd();
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindowVisible(login); }));
    ::SetWindowPos(login, nullptr, 25, 35, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    // A refresh of the hidden page fails (a frame would do the same).
    Click(SiteUrl(L"/status/503"));
    ASSERT_TRUE(PumpUntil([&] { return lib->Has("navigateerror 1f7 " + Narrow(SiteUrl(L"/status/503")) + " cancelled"); }));
    Pump(50);
    EXPECT_FALSE(::IsWindowVisible(login));
    EXPECT_TRUE(::IsWindowVisible(game));
    EXPECT_EQ(Login().m_statusLabel.GetText(), L"");

    // Back from the game: the login page is asked for again, the problem shows where
    // the window was, and a retry that succeeds brings the page.
    g_pGlobalModule->m_strLoginUrl = SiteUrl(L"/status/502");
    ::PostMessageW(game, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(game) && ::IsWindowVisible(login); }));
    EXPECT_EQ(Login().m_statusLabel.GetText(), problem);
    RECT r = {};
    ::GetWindowRect(login, &r);
    EXPECT_EQ(r.left, 25);
    EXPECT_EQ(r.top, 35);
    g_pGlobalModule->m_strLoginUrl = SiteUrl(L"/page?title=login&entry=again");
    ::SendMessageW(login, WM_LBUTTONUP, 0, MAKELPARAM(500, 360));
    ASSERT_TRUE(PumpUntil([&] { return lib->Has("scroll no " + Narrow(SiteUrl(L"/page?title=login&entry=again"))); }));
    // The checking text stays for its least time, then the page takes its place.
    HWND page = FindStandInWindow(login);
    RECT pr = {};
    EXPECT_TRUE(PumpUntil([&] { return ::GetWindowRect(page, &pr) && pr.left - r.left == 328; }));
    EXPECT_EQ(pr.left - r.left, 328);
    EXPECT_EQ(pr.right - pr.left, 603);
}

// A second game entry brings back a minimised game window.
TEST_F(Forms, SecondEntryRestoresAMinimisedGame) {
    OpenLogin(L"/page?title=login&entry=min");
    Click(SiteUrl(L"/x/entergame_pc.php?sid=min"));
    ASSERT_TRUE(PumpUntil([&] { return g_pGlobalModule->m_pFormGame != nullptr; }));
    HWND game = g_pGlobalModule->m_pFormGame->GetHwnd();
    ::ShowWindow(game, SW_MINIMIZE);
    ASSERT_TRUE(::IsIconic(game));
    ::PostMessageW(Login().GetHwnd(), WM_ENTERGAME, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !::IsIconic(game); }));
    EXPECT_EQ(g_pGlobalModule->m_pFormGame->GetHwnd(), game);  // the same window, not a second one
}

// The game window goes while its own call is still on the stack (its menu's message
// box is up): the form is freed once that call has returned, not at the next game.
HWND s_nestedGame;
int s_nestedStep;

// Runs inside the menu's loop, then inside the message box's.
void CALLBACK NestedLoopStep(HWND, UINT, UINT_PTR, DWORD) {
    if (s_nestedStep == 0) {
        for (const driver::WindowInfo& menu : driver::PopupMenus(::GetCurrentProcessId())) {
            driver::PressKeys(menu.hwnd, {VK_DOWN, VK_DOWN, VK_RETURN});  // clear the cache
            s_nestedStep = 1;
        }
    } else if (s_nestedStep == 1 && !driver::Dialogs(::GetCurrentProcessId()).empty()) {
        s_nestedStep = 2;
        ::DestroyWindow(s_nestedGame);
        // The release arrives while the game's call is still running.
        MSG msg;
        const UINT task = win::uitask::Message();
        while (task && ::PeekMessageW(&msg, win::uitask::Window(), task, task, PM_REMOVE)) ::DispatchMessageW(&msg);
    }
}

TEST_F(Forms, AGameFormRetiredInsideItsOwnCallIsFreedAfterwards) {
    OpenLogin(L"/page?title=login&entry=nested");
    Click(SiteUrl(L"/x/entergame_pc.php?sid=nested"));
    ASSERT_TRUE(PumpUntil([&] { return g_pGlobalModule->m_pFormGame != nullptr; }));
    CFormGame* form = g_pGlobalModule->m_pFormGame;
    s_nestedGame = form->GetHwnd();
    s_nestedStep = 0;
    UINT_PTR timer = ::SetTimer(nullptr, 0, 100, &NestedLoopStep);
    RECT menu = form->m_menuButton.m_rect;
    ::SendMessageW(s_nestedGame, WM_LBUTTONUP, 0, MAKELPARAM(menu.left + 2, menu.top + 2));
    ::KillTimer(nullptr, timer);
    ASSERT_EQ(s_nestedStep, 2);
    EXPECT_FALSE(::IsWindow(s_nestedGame));
    EXPECT_TRUE(PumpUntil([&] { return RetiredGameForms() == 0; }));
}

// The launcher ends right after the game window has closed: the player's close and
// the launcher's (an installer starting, say) are both queued before either is
// handled, so the message loop never frees the game form while the login window is
// there. Whether the form is gone shows in the bitmaps of its skin, which it owns.
class GameAtTheEnd : public Forms {
protected:
    // The game window on its page, once the page has completed.
    CFormGame* EnterGame(const std::wstring& sid) {
        OpenLogin(L"/page?title=login&entry=" + sid);
        if (HasFatalFailure()) return nullptr;
        const std::wstring entry = SiteUrl(L"/page/entergame_pc.php?title=game&sid=" + sid);
        Click(entry);
        EXPECT_TRUE(PumpUntil([&] { return g_pGlobalModule->m_pFormGame && lib->Has("scroll no " + Narrow(entry)); }));
        return g_pGlobalModule->m_pFormGame;
    }
    // Both closes at once, then what the launcher does after its message loop: it
    // runs what the windows' teardown posted.
    void CloseGameAndLauncherTogether(HWND game) {
        HWND login = Login().GetHwnd();
        ::PostMessageW(game, WM_CLOSE, 0, 0);
        ::PostMessageW(login, WM_CLOSELAUNCHER, 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(game) && !::IsWindow(login); }));
        PumpPosted();
    }
    static bool IsBitmap(HBITMAP bitmap) { return ::GetObjectType(bitmap) == static_cast<DWORD>(OBJ_BITMAP); }
};

TEST_F(GameAtTheEnd, TheGameFormGoesWithTheLauncher) {
    CFormGame* game = EnterGame(L"end");
    ASSERT_TRUE(game);
    const HBITMAP closeButton = game->m_closeButton.m_hBitmap, titleBar = game->m_background.m_hBitmap;
    ASSERT_TRUE(IsBitmap(closeButton));
    ASSERT_TRUE(IsBitmap(titleBar));
    CloseGameAndLauncherTogether(game->GetHwnd());
    if (HasFatalFailure()) return;
    EXPECT_FALSE(IsBitmap(closeButton));
    EXPECT_FALSE(IsBitmap(titleBar));
}

// A page that still holds the game's view when the launcher ends (a document can
// outlive its control): the form stays for it, rather than be freed under the page.
TEST_F(GameAtTheEnd, AFormWhosePageStillHoldsItsViewIsNotFreedUnderThePage) {
    CFormGame* game = EnterGame(L"held");
    ASSERT_TRUE(game);
    const HBITMAP closeButton = game->m_closeButton.m_hBitmap;
    ASSERT_TRUE(IsBitmap(closeButton));
    // The page's reference, as a document that lets go of its handler late holds it.
    IDocHostUIHandler* held = game->m_browser.UiHandlerFace();
    held->AddRef();
    CloseGameAndLauncherTogether(game->GetHwnd());
    if (HasFatalFailure()) return;
    ASSERT_TRUE(IsBitmap(closeButton));
    EXPECT_TRUE(game->m_browser.IsHeldByPage());
    EXPECT_EQ(RetiredGameForms(), 1u);
    held->Release();  // the page lets go: the form goes once that call has returned
    EXPECT_TRUE(IsBitmap(closeButton));
    PumpPosted();
    EXPECT_FALSE(IsBitmap(closeButton));
    EXPECT_EQ(RetiredGameForms(), 0u);
}

// A game form whose handling of one message runs out of memory.
class OutOfMemoryGame : public CFormGame {
public:
    static constexpr UINT kFailing = WM_APP + 31;
    OutOfMemoryGame() : CFormGame(g_pGlobalModule->m_formsHost) {}
    LRESULT WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kFailing) throw std::bad_alloc();
        return CFormGame::WindowProc(hWnd, message, wParam, lParam);
    }
};

// Nothing unwinds into the system from the window procedure: the message gets the
// default answer and the window goes on working.
TEST_F(Forms, ExceptionsStopAtTheWindowProcedure) {
    OpenLogin(L"/page?title=login&entry=oom");
    OutOfMemoryGame game;
    game.SetRect(0, 0, 1250, 700);
    ASSERT_TRUE(game.Init(SiteUrl(L"/page?title=oom-game")));
    g_pGlobalModule->m_pFormGame = &game;
    EXPECT_EQ(::SendMessageW(game.GetHwnd(), OutOfMemoryGame::kFailing, 0, 0), 0);
    wchar_t text[64] = {};
    EXPECT_GT(::SendMessageW(game.GetHwnd(), WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text)), 0);
    // Not a form the launcher made: it leaves before its window goes.
    g_pGlobalModule->m_pFormGame = nullptr;
    ::DestroyWindow(game.GetHwnd());
}

TEST_F(Forms, NetworkProblemAndRetry) {
    const std::wstring problem = L"检测到您的网络异常，点击这里重试！";
    const std::wstring checking = L"正在检测您的网络环境，请稍后...";
    // Not on the site: the first request fails at once.
    g_pGlobalModule->m_strLoginUrl = SiteUrl(L"/files/forms-retry");
    Login().SetRect(0, 0, 1024, 651);
    ASSERT_TRUE(Login().Init());
    Login().Start();
    Login().OnAddressReady();
    ASSERT_TRUE(PumpUntil([&] { return Login().m_statusLabel.GetText() == problem; }));
    EXPECT_EQ(Login().m_statusLabel.m_crTextColor, RGB(255, 255, 0));
    EXPECT_EQ(Login().m_statusLabel.m_nUnderline, 1);
    // Both messages fit their label whole, in the label's font as the system draws it.
    HDC screen = ::GetDC(nullptr);
    HFONT font = ::CreateFontW(26, 0, 0, 0, FW_DONTCARE, FALSE, TRUE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH, L"\u5fae\u8f6f\u96c5\u9ed1");
    HGDIOBJ old = ::SelectObject(screen, font);
    const RECT label = Login().m_statusLabel.m_rect;
    for (const std::wstring& text : {problem, checking}) {
        SIZE extent = {};
        ::GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &extent);
        EXPECT_LE(extent.cx, label.right - label.left) << extent.cx;
        EXPECT_GT(extent.cx, 200);  // the font was there to measure with
    }
    ::SelectObject(screen, old);
    ::DeleteObject(font);
    ::ReleaseDC(nullptr, screen);
    RECT work = {}, r = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::GetWindowRect(Login().GetHwnd(), &r);
    EXPECT_EQ(r.left, (work.right - 1024) / 2);

    // The retry's reply is held until the user has moved the window.
    PutSiteFile(L"forms-retry.reply", "stall 60");
    struct Release {
        ~Release() { RemoveSiteFile(L"forms-retry.reply"); }
    } release;
    int requests = SiteRequests("/files/forms-retry");
    ::SendMessageW(Login().GetHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(500, 360));
    EXPECT_EQ(Login().m_statusLabel.GetText(), checking);
    ASSERT_TRUE(PumpUntil([&] { return SiteRequests("/files/forms-retry") == requests + 1; }));
    // A click on the checking message asks for nothing more.
    int navigations = lib->Count("navigate2 ");
    ::SendMessageW(Login().GetHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(500, 360));
    PumpPosted();
    EXPECT_EQ(lib->Count("navigate2 "), navigations);
    EXPECT_EQ(Login().m_statusLabel.GetText(), checking);
    ::SetWindowPos(Login().GetHwnd(), nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    PumpPosted();
    EXPECT_EQ(Login().m_statusLabel.GetText(), checking);

    // The retry fails too: the message comes back, and the window stays where it was put.
    RemoveSiteFile(L"forms-retry.reply");
    EXPECT_TRUE(PumpUntil([&] { return Login().m_statusLabel.GetText() == problem; }));
    ::GetWindowRect(Login().GetHwnd(), &r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
    EXPECT_TRUE(::IsWindowVisible(Login().GetHwnd()));
}

TEST(LoginWaits, ConnectingTextComes300msAfterTheStart) {
    struct Case {
        long long sinceStartMs;
        unsigned expected;
    };
    const Case cases[] = {
        {0, 300}, {1, 299}, {120, 180}, {299, 1}, {300, 0}, {301, 0}, {5000, 0},
        {-1, 300}, {-100000, 300},  // the clock went back: the whole wait, no more
    };
    for (const Case& c : cases) EXPECT_EQ(ConnectingDelayMs(c.sinceStartMs), c.expected) << c.sinceStartMs;
}

// A page the site holds: the skin comes into view at once (this process started long
// ago) with the connecting text, and at the time-out the load is stopped and the
// network problem shows.
TEST_F(Forms, ConnectingTextThenTheProblemAtTheTimeOut) {
    const std::wstring connecting = L"正在连接服务器…";
    const std::wstring problem = L"检测到您的网络异常，点击这里重试！";
    PutSiteFile(L"forms-held.reply", "stall 60");
    struct Release {
        ~Release() { RemoveSiteFile(L"forms-held.reply"); }
    } release;
    g_pGlobalModule->m_strLoginUrl = SiteUrl(L"/files/forms-held");
    Login().SetRect(0, 0, 1024, 651);
    ASSERT_TRUE(Login().Init());
    Login().Start();
    Login().OnAddressReady();
    ASSERT_TRUE(PumpUntil([&] { return Login().m_statusLabel.GetText() == connecting; }));
    HWND w = Login().GetHwnd();
    RECT work = {}, r = {}, page = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::GetWindowRect(w, &r);
    EXPECT_EQ(r.left, (work.right - 1024) / 2);
    EXPECT_EQ(r.top, (work.bottom - 651) / 2);
    EXPECT_TRUE(::IsWindowVisible(w));
    EXPECT_TRUE(::GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    EXPECT_FALSE(::GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    ::GetWindowRect(FindStandInWindow(w), &page);
    EXPECT_LT(page.right, r.left);  // the page area is empty
    EXPECT_EQ(Login().m_statusLabel.m_hCursor, ::LoadCursorW(nullptr, IDC_ARROW));
    // A click on it asks for nothing.
    int navigations = lib->Count("navigate2 ");
    ::SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(500, 360));
    PumpPosted();
    EXPECT_EQ(lib->Count("navigate2 "), navigations);
    EXPECT_EQ(Login().m_statusLabel.GetText(), connecting);
    EXPECT_FALSE(lib->Has("stop"));

    ASSERT_TRUE(PumpUntil([&] { return Login().m_statusLabel.GetText() == problem; }, TARNLET_LOGIN_TIMEOUT_MS + 10000));
    EXPECT_TRUE(lib->Has("stop"));
    ::GetWindowRect(w, &r);
    EXPECT_EQ(r.left, (work.right - 1024) / 2);
}

// The game is entered while the retry's load of the login address is still held by
// the site: the entry ends that wait, so nothing is stopped and no problem is taken
// behind the game, even past the time-out; back from the game, the login page
// loads again and takes its place.
TEST_F(Forms, TheGameEntryEndsTheWaitOfAPendingLoad) {
    const std::wstring problem = L"检测到您的网络异常，点击这里重试！";
    g_pGlobalModule->m_strLoginUrl = SiteUrl(L"/status/503");
    Login().SetRect(0, 0, 1024, 651);
    ASSERT_TRUE(Login().Init());
    Login().Start();
    Login().OnAddressReady();
    ASSERT_TRUE(PumpUntil([&] { return Login().m_statusLabel.GetText() == problem; }));
    HWND login = Login().GetHwnd();

    PutSiteFile(L"forms-pending.html", "<html><head><title>login</title></head><body></body></html>");
    PutSiteFile(L"forms-pending.html.reply", "stall 60");
    struct Release {
        ~Release() { RemoveSiteFile(L"forms-pending.html.reply"); }
    } release;
    const std::wstring page = SiteUrl(L"/files/forms-pending.html");
    g_pGlobalModule->m_strLoginUrl = page;
    int requests = SiteRequests("/files/forms-pending.html");
    ::SendMessageW(login, WM_LBUTTONUP, 0, MAKELPARAM(500, 360));
    ASSERT_TRUE(PumpUntil([&] { return SiteRequests("/files/forms-pending.html") == requests + 1; }));

    Click(SiteUrl(L"/x/entergame_pc.php?sid=pending"));
    ASSERT_TRUE(PumpUntil([&] { return g_pGlobalModule->m_pFormGame != nullptr && !::IsWindowVisible(login); }));
    HWND game = g_pGlobalModule->m_pFormGame->GetHwnd();
    // In the game past the time-out's length.
    Pump(TARNLET_LOGIN_TIMEOUT_MS + 1500);
    EXPECT_FALSE(lib->Has("stop"));
    EXPECT_FALSE(::IsWindowVisible(login));
    EXPECT_TRUE(::IsWindowVisible(game));

    RemoveSiteFile(L"forms-pending.html.reply");
    ::PostMessageW(game, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(game) && ::IsWindowVisible(login); }));
    EXPECT_NE(Login().m_statusLabel.GetText(), problem);
    RECT r = {}, pr = {};
    ::GetWindowRect(login, &r);
    EXPECT_TRUE(PumpUntil([&] {
        return lib->Has("scroll no " + Narrow(page)) && ::GetWindowRect(FindStandInWindow(login), &pr) &&
               pr.left - r.left == 328;
    }));
    EXPECT_FALSE(lib->Has("stop"));
    EXPECT_NE(Login().m_statusLabel.GetText(), problem);
}

// A retry that fails at once (as under Wine): the click is answered on the screen
// at once with the checking text, which stays after the failure has come, for at
// least 500 ms, before the problem comes back.
TEST_F(Forms, TheClickOnTheProblemIsAnsweredAtOnceAndForHalfASecond) {
    const std::wstring problem = L"检测到您的网络异常，点击这里重试！";
    const std::wstring checking = L"正在检测您的网络环境，请稍后...";
    const std::wstring failing = SiteUrl(L"/status/503");
    g_pGlobalModule->m_strLoginUrl = failing;
    Login().SetRect(0, 0, 1024, 651);
    ASSERT_TRUE(Login().Init());
    Login().Start();
    Login().OnAddressReady();
    ASSERT_TRUE(PumpUntil([&] { return Login().m_statusLabel.GetText() == problem; }));
    const std::string failed = "navigateerror 1f7 " + Narrow(failing) + " cancelled";
    const int failures = lib->Count(failed);

    const DWORD clicked = ::GetTickCount();
    ::SendMessageW(Login().GetHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(500, 360));
    EXPECT_EQ(Login().m_statusLabel.GetText(), checking);
    ASSERT_TRUE(PumpUntil([&] { return lib->Count(failed) == failures + 1; }));
    PumpPosted();
    EXPECT_EQ(Login().m_statusLabel.GetText(), checking);
    ASSERT_TRUE(PumpUntil([&] { return Login().m_statusLabel.GetText() == problem; }));
    EXPECT_GE(::GetTickCount() - clicked, 500u);
}

TEST_F(Forms, KeysThatReachThePage) {
    OpenLogin(L"/page?title=keys");
    HWND page = FindStandInWindow(Login().GetHwnd());
    BYTE keys[256] = {};
    struct Case {
        UINT message;
        WPARAM key;
        bool ctrl;
        bool login;  // forwarded by the login window
    };
    const Case cases[] = {
        {WM_KEYUP, 'A', false, true},       {WM_KEYDOWN, VK_TAB, false, true},   {WM_KEYDOWN, VK_RETURN, false, true},
        {WM_KEYDOWN, VK_DELETE, false, true}, {WM_KEYDOWN, 'C', true, true},     {WM_KEYDOWN, 'V', true, true},
        {WM_KEYDOWN, 'X', true, true},      {WM_KEYDOWN, 'Z', true, true},       {WM_KEYDOWN, 'C', false, false},
        {WM_KEYDOWN, 'A', true, false},     {WM_CHAR, 'a', false, false},        {WM_KEYDOWN, VK_BACK, false, false},
        {WM_SYSKEYDOWN, VK_TAB, false, true}, {WM_MOUSEMOVE, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.message << " " << c.key << " ctrl=" << c.ctrl);
        keys[VK_CONTROL] = c.ctrl ? 0x80 : 0;
        ::SetKeyboardState(keys);
        int before = lib->Count("accel ");
        MSG msg = {page, c.message, c.key, 0, 0, {0, 0}};
        Login().PreTranslateMessage(&msg);
        EXPECT_EQ(lib->Count("accel ") - before, c.login ? 1 : 0);
    }
    keys[VK_CONTROL] = 0;
    ::SetKeyboardState(keys);
}

}  // namespace

namespace {

TEST_F(Forms, GameWindowPassesEveryKeyToThePageAndFollowsIt) {
    CFormGame game(g_pGlobalModule->m_formsHost);
    game.SetRect(0, 0, 1250, 700);
    const std::wstring url = SiteUrl(L"/page?title=quovinet%20orv%20quovinet");
    ASSERT_TRUE(game.Init(url));
    ASSERT_TRUE(game.Maximize());
    ASSERT_TRUE(PumpUntil([&] { return lib->Has("scroll no " + Narrow(url)); }));
    EXPECT_EQ(game.m_titleLabel.GetText(), L"Quovi orv Quovi");
    EXPECT_EQ(g_pGlobalModule->m_strGameServer, L"127");
    HWND page = FindStandInWindow(game.GetHwnd());
    struct Case {
        UINT message;
        bool forwarded;
    };
    const Case cases[] = {{WM_KEYDOWN, true},  {WM_KEYUP, true},      {WM_CHAR, true},      {WM_SYSKEYDOWN, true},
                          {0x109, true},       {WM_MOUSEMOVE, false}, {WM_LBUTTONDOWN, false}, {0x10A, false}};
    for (const Case& c : cases) {
        int before = lib->Count("accel ");
        MSG msg = {page, c.message, 'a', 0, 0, {0, 0}};
        game.PreTranslateMessage(&msg);
        EXPECT_EQ(lib->Count("accel ") - before, c.forwarded ? 1 : 0) << std::hex << c.message;
    }
    // Restored, then maximised again: the placements the title bar's button toggles.
    RECT work = {}, r = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ASSERT_TRUE(game.Restore());
    ::GetWindowRect(game.GetHwnd(), &r);
    EXPECT_EQ(r.left, (work.right - 1250) / 2);
    EXPECT_EQ(r.right - r.left, 1250);
    EXPECT_EQ(r.bottom - r.top, 700);
    EXPECT_EQ(game.m_closeButton.m_rect.right, 1245);
    EXPECT_EQ(game.m_serviceButton.m_rect.left, 847);
    RECT browser = {};
    ::GetWindowRect(game.m_browser.m_hWnd, &browser);
    EXPECT_EQ(browser.top - r.top, 38);
    EXPECT_EQ(browser.bottom - browser.top, 700 - 38);
    game.Close();
}

}  // namespace
