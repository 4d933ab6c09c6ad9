// The switch between the login and the game window, as the global module wires it:
// the game entry opens the game window, its close brings the login window back, and
// the launcher's end takes the game form with it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "LoginWindowTest.h"
#include "Pump.h"
#include "StandIn.h"
#include "StandInHost.h"
#include "driver/Driver.h"
#include "app/GlobalModule.h"
#include "app/MainWindow.h"
#include "build_config.h"
#include "forms/FormGame.h"
#include "support/Site.h"
#include "win/UiTask.h"

using namespace testing_support;

namespace {

// The launcher's windows in this process: the shared class, the login form of the
// application object, and the stand-in as the browser.
class Forms : public LoginWindowTest {
protected:
    void SetUp() override {
        LoginWindowTest::SetUp();
        if (HasFatalFailure()) return;
        CGlobalModule& m = *g_pGlobalModule;
        m.m_hInstance = ::GetModuleHandleW(nullptr);
        wcscpy_s(m.m_szWindowClass, L"QuoviTarnletFormsTest");
        wcscpy_s(m.m_szTitle, L"QuoviOrvane");
        RegisterMainWindowClass(m.m_hInstance);
    }
    void TearDown() override {
        g_pGlobalModule->m_formLogin.Close();
        LoginWindowTest::TearDown();
    }
    CFormLogin& Login() override { return g_pGlobalModule->m_formLogin; }
    LaunchSettings& Settings() override { return *g_pGlobalModule; }
};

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

}  // namespace
