// The login and game windows in-process, with the stand-in control, built as their
// owner builds them: with a host whose hooks record what the forms ask of it.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "LoginWindowTest.h"
#include "Pump.h"
#include "WorkArea.h"
#include "StandIn.h"
#include "StandInHost.h"
#include "forms/FormGame.h"
#include "forms/FormLogin.h"
#include "forms/FormsHost.h"
#include "forms/GameEntry.h"
#include "forms/GameText.h"
#include "forms/LoginWaits.h"
#include "build_config.h"
#include "skin/UxForm.h"
#include "state/LaunchSettings.h"
#include "support/Site.h"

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

// The forms' windows in this process: a class of their own routed to the forms, a
// host of the test's, the login form built with it, and the stand-in as the browser.
class Forms : public LoginWindowTest {
protected:
    // What the forms asked of their host.
    struct Asked {
        int versionChecks = 0;
        std::vector<CFormGame*> closedGames;
    };

    void SetUp() override {
        LoginWindowTest::SetUp();
        if (HasFatalFailure()) return;
        m_identity.m_hInstance = ::GetModuleHandleW(nullptr);
        wcscpy_s(m_identity.m_szWindowClass, L"QuoviTarnletFormsTest");
        wcscpy_s(m_identity.m_szTitle, L"QuoviOrvane");
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = &CUxForm::FormWindowProc;
        wc.hInstance = m_identity.m_hInstance;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = m_identity.m_szWindowClass;
        // An earlier test of this process registered it already.
        ASSERT_TRUE(::RegisterClassExW(&wc) || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS);

        m_host.identity = &m_identity;
        m_host.settings = &m_settings;
        // A later run: the first run's report is not this program's to send.
        m_host.runCount = [] { return 2; };
        m_host.gameOpen = [this] { return m_gameOpen; };
        m_host.payUrl = [] { return SiteUrl(L"/pay"); };
        m_host.loginWindow = [this] { return m_login ? m_login->GetHwnd() : nullptr; };
        m_host.checkVersion = [this] { ++m_asked.versionChecks; };
        m_host.gameClosed = [this](CFormGame& form) { m_asked.closedGames.push_back(&form); };
        m_host.loginClosing = [] {};
        m_login = std::make_unique<CFormLogin>(m_host);
    }
    void TearDown() override {
        if (m_login) m_login->Close();
        m_login.reset();
        LoginWindowTest::TearDown();
    }
    CFormLogin& Login() override { return *m_login; }
    LaunchSettings& Settings() override { return m_settings; }

    LauncherIdentity m_identity;
    LaunchSettings m_settings;
    FormsHost m_host;
    Asked m_asked;
    bool m_gameOpen = false;
    std::unique_ptr<CFormLogin> m_login;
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
    EXPECT_EQ(m_settings.m_strUserName, L"last");
    // The page has come into view: the version check is asked for, once.
    EXPECT_EQ(m_asked.versionChecks, 1);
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
    m_settings.m_strLoginUrl = SiteUrl(L"/files/forms-centred.html");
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
    EXPECT_EQ(m_settings.m_strUserName, L"after-many");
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
    m_settings.m_strLoginUrl = refused;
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
    m_settings.m_strLoginUrl = SiteUrl(L"/status/500");
    Login().OnGameClosed();
    EXPECT_TRUE(PumpUntil([&] { return lib->Has("navigateerror 1f4 " + Narrow(SiteUrl(L"/status/500")) + " cancelled"); }));
    PumpPosted();
    EXPECT_EQ(Login().m_statusLabel.GetText(), L"");
    RECT after = {};
    ::GetWindowRect(Login().GetHwnd(), &after);
    EXPECT_TRUE(::EqualRect(&before, &after));
}

// A game form whose handling of one message runs out of memory.
class OutOfMemoryGame : public CFormGame {
public:
    static constexpr UINT kFailing = WM_APP + 31;
    explicit OutOfMemoryGame(const FormsHost& host) : CFormGame(host) {}
    LRESULT WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kFailing) throw std::bad_alloc();
        return CFormGame::WindowProc(hWnd, message, wParam, lParam);
    }
};

// Nothing unwinds into the system from the window procedure: the message gets the
// default answer and the window goes on working.
TEST_F(Forms, ExceptionsStopAtTheWindowProcedure) {
    OpenLogin(L"/page?title=login&entry=oom");
    OutOfMemoryGame game(m_host);
    game.SetRect(0, 0, 1250, 700);
    ASSERT_TRUE(game.Init(SiteUrl(L"/page?title=oom-game")));
    m_gameOpen = true;
    EXPECT_EQ(::SendMessageW(game.GetHwnd(), OutOfMemoryGame::kFailing, 0, 0), 0);
    wchar_t text[64] = {};
    EXPECT_GT(::SendMessageW(game.GetHwnd(), WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text)), 0);
    // Its window goes before the form: the host hears of it.
    m_gameOpen = false;
    ::DestroyWindow(game.GetHwnd());
    EXPECT_EQ(m_asked.closedGames, std::vector<CFormGame*>{&game});
}

TEST_F(Forms, NetworkProblemAndRetry) {
    const std::wstring problem = L"检测到您的网络异常，点击这里重试！";
    const std::wstring checking = L"正在检测您的网络环境，请稍后...";
    // Not on the site: the first request fails at once.
    m_settings.m_strLoginUrl = SiteUrl(L"/files/forms-retry");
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
    m_settings.m_strLoginUrl = SiteUrl(L"/files/forms-held");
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
    // No page came into view: no version check either.
    EXPECT_EQ(m_asked.versionChecks, 0);
}

// A retry that fails at once (as under Wine): the click is answered on the screen
// at once with the checking text, which stays after the failure has come, for at
// least 500 ms, before the problem comes back.
TEST_F(Forms, TheClickOnTheProblemIsAnsweredAtOnceAndForHalfASecond) {
    const std::wstring problem = L"检测到您的网络异常，点击这里重试！";
    const std::wstring checking = L"正在检测您的网络环境，请稍后...";
    const std::wstring failing = SiteUrl(L"/status/503");
    m_settings.m_strLoginUrl = failing;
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

TEST_F(Forms, GameWindowPassesEveryKeyToThePageAndFollowsIt) {
    CFormGame game(m_host);
    game.SetRect(0, 0, 1250, 700);
    const std::wstring url = SiteUrl(L"/page?title=quovinet%20orv%20quovinet");
    ASSERT_TRUE(game.Init(url));
    ASSERT_TRUE(game.Maximize());
    ASSERT_TRUE(PumpUntil([&] { return lib->Has("scroll no " + Narrow(url)); }));
    EXPECT_EQ(game.m_titleLabel.GetText(), L"Quovi orv Quovi");
    EXPECT_EQ(m_settings.m_strGameServer, L"127");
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
    EXPECT_EQ(m_asked.closedGames, std::vector<CFormGame*>{&game});
}

}  // namespace
