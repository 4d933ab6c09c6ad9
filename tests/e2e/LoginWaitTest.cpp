// The real launcher while its login page is slow or never comes: the skin with the
// connecting text soon after the start, the page in its place when it completes, and
// the network problem when the page has not answered in time (build_config.h's
// TARNLET_LOGIN_TIMEOUT_MS, shortened in the dev build).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LauncherFixture.h"
#include "StandIn.h"
#include "StandInRegistration.h"
#include "build_config.h"
#include "driver/Driver.h"
#include "support/Process.h"
#include "support/Profile.h"
#include "support/Site.h"
#include "support/YellowText.h"

using namespace testing_support;
using namespace e2e;

namespace {

// Long enough for the time-out and the slowest start on a busy machine.
const DWORD kPastTheTimeout = TARNLET_LOGIN_TIMEOUT_MS + kTimeout;

// The texts as the player reads them.
const wchar_t kConnecting[] = L"正在连接服务器…";
const wchar_t kProblem[] = L"检测到您的网络异常，点击这里重试！";
const wchar_t kChecking[] = L"正在检测您的网络环境，请稍后...";

// The status label's area in the login window (client coordinates), and the page's.
const RECT kLabel = {469, 346, 931, 372};
const POINT kPageAt = {328, 187};
const wchar_t kLoginPath[] = L"/game/index.php";
const wchar_t kLoginReply[] = L"index.php.reply";

// What the screen shows in the login window's status label.
std::vector<bool> LabelOnScreen(HWND login) { return YellowOnScreen(login, kLabel); }

// The text drawn here as the label is meant to draw it.
std::vector<bool> LabelDrawnHere(const std::wstring& text) {
    return YellowTextDrawnHere(text, kLabel.right - kLabel.left, kLabel.bottom - kLabel.top);
}

int Count(const std::vector<bool>& mask) { return static_cast<int>(std::count(mask.begin(), mask.end(), true)); }

int Differences(const std::vector<bool>& a, const std::vector<bool>& b) {
    if (a.size() != b.size()) return static_cast<int>(std::max(a.size(), b.size()));
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

// The label shows `text`: its yellow pixels are the ones drawn here, but for a few
// at the glyphs' edges, where the skin below blends in.
bool LabelShows(HWND login, const std::wstring& text) {
    const std::vector<bool> expected = LabelDrawnHere(text);
    return Count(expected) > 100 && Differences(LabelOnScreen(login), expected) * 10 < Count(expected);
}


// The launcher's visible windows among `all`.
std::vector<driver::WindowInfo> VisibleOnes(const std::vector<driver::WindowInfo>& all) {
    std::vector<driver::WindowInfo> out;
    for (const driver::WindowInfo& w : all)
        if (w.visible) out.push_back(w);
    return out;
}

// The game window once it is the one visible window and covers the work area.
template <class Windows>
HWND WaitForTheGameAlone(Windows windows) {
    HWND game = nullptr;
    const RECT work = driver::WorkArea();
    WaitUntil([&] {
        std::vector<driver::WindowInfo> shown = VisibleOnes(windows());
        game = shown.size() == 1 && ::EqualRect(&shown[0].rect, &work) ? shown[0].hwnd : nullptr;
        return game != nullptr;
    }, kTimeout);
    return game;
}

// From the game window's opening until 3 s and the time-out's length have passed,
// it stays the one visible window: empty, or the first thing seen otherwise.
template <class Windows>
std::string GameStaysAlone(Windows windows, HWND game) {
    const DWORD watch = std::max<DWORD>(3000, TARNLET_LOGIN_TIMEOUT_MS + 1000);
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < watch) {
        std::vector<driver::WindowInfo> shown = VisibleOnes(windows());
        if (shown.size() != 1 || shown[0].hwnd != game)
            return std::to_string(shown.size()) + " visible windows " + std::to_string(::GetTickCount() - start) +
                   " ms after the game window opened";
        ::Sleep(50);
    }
    return "";
}

class LoginWait : public StandInLauncherFixture {
protected:
    void SetUp() override {
        StandInLauncherFixture::SetUp();
        MakeDataFolder();
        WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", SiteUrl(kLoginPath));
    }
    void TearDown() override {
        RemoveSiteFile(kLoginReply);  // a stalled reply ends with it
        StandInLauncherFixture::TearDown();
    }

    void Start() { ASSERT_TRUE(launcher.Start(LauncherPath())); }
    HWND Login() {
        auto all = Windows();
        return all.size() == 1 ? all[0].hwnd : nullptr;
    }
    // In view: shown, with a taskbar button, at `at` (screen coordinates).
    static bool InViewAt(HWND login, POINT at) {
        driver::WindowInfo w = driver::Describe(login);
        return w.visible && (w.exStyle & WS_EX_APPWINDOW) && !(w.exStyle & WS_EX_TOOLWINDOW) && w.rect.left == at.x &&
               w.rect.top == at.y;
    }
    // Where the stand-in's view sits in the window's client area.
    static POINT PageAt(HWND login) {
        HWND view = FindStandInWindow(login);
        RECT r = {};
        if (!view || !::GetWindowRect(view, &r)) return {-1, -1};
        POINT p = {r.left, r.top};
        ::ScreenToClient(login, &p);
        return p;
    }
    static bool PageInPlace(HWND login) {
        POINT p = PageAt(login);
        return p.x == kPageAt.x && p.y == kPageAt.y;
    }
    // Outside the window, as the network-problem state puts it.
    static bool PageHidden(HWND login) {
        POINT p = PageAt(login);
        return p.x < 0 && p.y < 0;
    }
    bool PageCompleted() const { return standIn.HasPrefix("scroll no " + Narrow(SiteUrl(kLoginPath))); }
    // Requests of this test only: the site's log spans the whole run.
    int LoginRequests() { return NewRequests(Narrow(kLoginPath)); }

    // The connecting state at `at`: the skin, the page area empty, the connecting text.
    bool Connecting(HWND login, POINT at) {
        return login && InViewAt(login, at) && PageHidden(login) && LabelShows(login, kConnecting);
    }
    bool ShowsProblem(HWND login, POINT at) {
        return InViewAt(login, at) && PageHidden(login) && LabelShows(login, kProblem);
    }
    // A click on the network-problem message.
    void ClickProblem(HWND login) { driver::Click(login, 520, 358); }
};

// The page comes 4 s after its request: the skin is in view long before, centred
// with its taskbar button and the connecting text; then the page takes its place.
TEST_F(LoginWait, SlowPageShowsTheSkinWithTheConnectingTextThenThePage) {
    PutSiteFile(kLoginReply, "delay 4");
    Start();
    HWND login = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return Connecting(login = Login(), LoginCentred()); }, kTimeout))
        << "no connecting state; the window is at " << driver::Describe(Login()).rect.left << ","
        << driver::Describe(Login()).rect.top;
    // Seen while the site still held the page (the journal is read after the screen).
    EXPECT_FALSE(PageCompleted());
    // The control's request can reach the site after the text is on the screen.
    EXPECT_TRUE(WaitUntil([&] { return LoginRequests() >= 1; }, kTimeout));
    EXPECT_EQ(LoginRequests(), 1);

    ASSERT_TRUE(WaitUntil([&] { return PageCompleted() && PageInPlace(login); }, kTimeout));
    EXPECT_TRUE(InViewAt(login, LoginCentred()));
    // The screen is read back: its pixels follow the page's move once it has painted.
    EXPECT_TRUE(WaitUntil([&] { return !LabelShows(login, kConnecting); }, kTimeout));
}

// Another start while the page is still on its way: the waiting window is in view
// and in front, and the second launcher ends.
TEST_F(LoginWait, SecondStartDuringTheWaitShowsTheWindow) {
    PutSiteFile(kLoginReply, "stall 60");
    Start();
    HWND login = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (login = Login()) && driver::Describe(login).visible; }, kTimeout));
    ChildProcess second;
    ASSERT_TRUE(second.Start(LauncherPath()));
    EXPECT_EQ(second.Wait(kTimeout), 0u);
    EXPECT_TRUE(
        WaitUntil([&] { return Connecting(login, LoginCentred()) && ::GetForegroundWindow() == login; }, kTimeout))
        << "the window is at " << driver::Describe(login).rect.left << "," << driver::Describe(login).rect.top;
    EXPECT_FALSE(PageCompleted());
    EXPECT_TRUE(launcher.Running());
}

// A page that never answers: the load is stopped at the time-out and the network
// problem shows; the click tries again, and that try times out as well; the third
// try finds the page quick and it takes its place, the window where the player left it.
TEST_F(LoginWait, StalledPageTimesOutAndTheClickTriesAgain) {
    PutSiteFile(kLoginReply, "stall 60");
    Start();
    HWND login = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (login = Login()) && ShowsProblem(login, LoginCentred()); }, kPastTheTimeout))
        << "no network problem; the window is at " << driver::Describe(Login()).rect.left << ","
        << driver::Describe(Login()).rect.top;
    EXPECT_TRUE(standIn.Has("stop"));
    EXPECT_EQ(LoginRequests(), 1);
    EXPECT_TRUE(launcher.Running());
    const std::string logged = "login page " + Narrow(SiteUrl(kLoginPath)) + ": no answer in " +
                               std::to_string(TARNLET_LOGIN_TIMEOUT_MS / 1000) + " s";
    EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(DataFolder() + L"Tarnlet.log").find(logged) != std::string::npos; },
                          kTimeout))
        << logged;

    // The retry stalls too.
    ::SetWindowPos(login, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const POINT moved = {40, 30};
    ASSERT_TRUE(WaitUntil([&] { return InViewAt(login, moved) && LabelShows(login, kProblem); }, kTimeout));
    ClickProblem(login);
    ASSERT_TRUE(WaitUntil([&] { return LoginRequests() == 2 && LabelShows(login, kChecking); }, kTimeout));
    ASSERT_TRUE(WaitUntil([&] { return ShowsProblem(login, moved); }, kPastTheTimeout));
    EXPECT_EQ(standIn.Count("stop"), 2);

    // Quick on the third try.
    RemoveSiteFile(kLoginReply);
    ClickProblem(login);
    ASSERT_TRUE(WaitUntil([&] { return PageCompleted() && PageInPlace(login); }, kTimeout));
    EXPECT_GE(LoginRequests(), 3);
    EXPECT_TRUE(InViewAt(login, moved));
}

// The reload after the game window closes stalls: it too ends at the time-out with
// the network problem, and the click brings the page back.
TEST_F(LoginWait, StalledReloadAfterTheGameTimesOut) {
    Start();
    HWND login = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (login = Login()) && PageCompleted() && PageInPlace(login); }, kTimeout));
    ASSERT_TRUE(WaitUntil([&] { return InViewAt(login, LoginCentred()); }, kTimeout));
    const std::wstring entry = SiteUrl(L"/game/entergame_pc.php?sid=1&server=s1");
    SendStandIn(FindStandInWindow(login), kStandInClick, entry);
    HWND game = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        for (const driver::WindowInfo& w : driver::FindWindows(kClass, launcher.Pid()))
            if (w.hwnd != login && w.visible) game = w.hwnd;
        return game && !driver::Describe(login).visible && standIn.Has("scroll no " + Narrow(entry));
    }, kTimeout));

    PutSiteFile(kLoginReply, "stall 60");
    driver::Post(game, WM_CLOSE);
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(game) && LoginRequests() == 2; }, kTimeout));
    EXPECT_TRUE(InViewAt(login, LoginCentred()));
    ASSERT_TRUE(WaitUntil([&] { return ShowsProblem(login, LoginCentred()); }, kPastTheTimeout))
        << "no network problem; the page is at " << PageAt(login).x << "," << PageAt(login).y;
    EXPECT_TRUE(standIn.Has("stop"));

    // (WinINet may send the stalled request once more when the site lets it go.)
    RemoveSiteFile(kLoginReply);
    const int requests = LoginRequests();
    ClickProblem(login);
    ASSERT_TRUE(WaitUntil([&] { return LoginRequests() > requests && PageInPlace(login); }, kTimeout))
        << "the page is at " << PageAt(login).x << "," << PageAt(login).y;
    EXPECT_TRUE(InViewAt(login, LoginCentred()));
}

// The login address is itself the game entry: the game window opens and is the
// only window in view past the connecting delay and the time-out; when it closes,
// the login window comes back where it was, and the address, which the page does
// not reach, ends in the network problem rather than in the game again.
TEST_F(LoginWait, ALoginAddressThatIsTheGameEntryLeavesOnlyTheGameWindow) {
    const std::wstring entry = SiteUrl(L"/game/entergame_pc.php?server=s7");
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", entry);
    Start();
    HWND game = WaitForTheGameAlone([&] { return Windows(); });
    ASSERT_TRUE(game);
    EXPECT_EQ(GameStaysAlone([&] { return Windows(); }, game), "");
    EXPECT_FALSE(standIn.Has("stop"));

    HWND login = nullptr;
    for (const driver::WindowInfo& w : Windows())
        if (w.hwnd != game) login = w.hwnd;
    ASSERT_TRUE(login);
    driver::Post(game, WM_CLOSE);
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(game) && ShowsProblem(login, LoginCentred()); }, kPastTheTimeout))
        << VisibleOnes(Windows()).size() << " visible windows";
    EXPECT_EQ(VisibleOnes(Windows()).size(), 1u);
}

// The page is entering the game before it has come (the site holds it back): the
// same, and on coming back the login page loads again and takes its place.
TEST_F(LoginWait, AnEntryBeforeThePageCameLeavesOnlyTheGameWindowAndThePageComesBack) {
    PutSiteFile(kLoginReply, "delay 3");
    Start();
    HWND login = nullptr;
    // The entry comes from the login page's load: it can only come once that load has
    // begun (before, the control has the blank page, which enters nothing).
    ASSERT_TRUE(WaitUntil([&] {
        return (login = Login()) && FindStandInWindow(login) && standIn.HasPrefix("fetch " + Narrow(SiteUrl(kLoginPath)));
    }, kTimeout));
    const std::wstring entry = SiteUrl(L"/game/entergame_pc.php?sid=early&server=s1");
    SendStandIn(FindStandInWindow(login), kStandInClick, entry);
    HWND game = WaitForTheGameAlone([&] { return Windows(); });
    ASSERT_TRUE(game);
    EXPECT_FALSE(PageCompleted());  // the entry came first
    EXPECT_EQ(GameStaysAlone([&] { return Windows(); }, game), "");

    RemoveSiteFile(kLoginReply);
    driver::Post(game, WM_CLOSE);
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(game) && PageCompleted() && PageInPlace(login); }, kTimeout))
        << "the page is at " << PageAt(login).x << "," << PageAt(login).y;
    EXPECT_TRUE(InViewAt(login, LoginCentred()));
    EXPECT_TRUE(WaitUntil([&] { return !LabelShows(login, kConnecting) && !LabelShows(login, kProblem); }, kTimeout));
}

// The login addresses the control was asked for, in order, from journal line `from` on.
std::vector<std::string> LoginNavigations(const StandInRegistration& standIn, size_t from) {
    std::vector<std::string> urls;
    const std::vector<std::string> journal = standIn.Journal();
    for (size_t i = from; i < journal.size(); ++i) {
        const std::string& line = journal[i];
        if (line.find("/game/index.php") == std::string::npos) continue;
        for (const std::string prefix : {"navigate ", "navigate2 "})
            if (line.rfind(prefix, 0) == 0) urls.push_back(line.substr(prefix.size()));
    }
    return urls;
}

// The run is counted while the login window is up, and its address composed once
// the count is saved. With the save held back (as a slow disk holds it), the skin
// and the connecting text are in view, nothing is on record and the control has
// been asked for no login page (it was made before the text came, so a page asked
// for at the start would be in its journal); once the save is through the page is
// asked for once, with the first-run marker only when a count of 1 is on disk.
TEST_F(LoginWait, TheLoginAddressIsComposedOnceTheCountIsSaved) {
    struct Case {
        const char* name;
        const wchar_t* storedCount;  // null: none, a first run
        const wchar_t* countAfter;
        bool firstRun;
    };
    const Case cases[] = {
        {"first run", nullptr, L"1", true},
        {"later run", L"3", L"4", false},
    };
    const wchar_t* gateName = L"Local\\TarnletTestSaveGate";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanProfile();
        MakeDataFolder();
        WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", SiteUrl(L"/game/index.php?savegate=1&regtimes=1"));
        if (c.storedCount) WriteIni(SettingsFile(), L"Common", L"RunCount", c.storedCount);
        const size_t logStart = SiteLog().size(), journalStart = standIn.Journal().size();
        std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> gate(::CreateEventW(nullptr, TRUE, FALSE, gateName), &::CloseHandle);
        ASSERT_TRUE(gate) << ::GetLastError();
        ::SetEnvironmentVariableW(L"TARNLET_TEST_SAVE_GATE", gateName);
        Start();
        ::SetEnvironmentVariableW(L"TARNLET_TEST_SAVE_GATE", nullptr);
        HWND login = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return Connecting(login = Login(), LoginCentred()); }, kTimeout));
        EXPECT_NE(FindStandInWindow(login), nullptr);
        EXPECT_EQ(LoginNavigations(standIn, journalStart).size(), 0u);
        EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), c.storedCount ? c.storedCount : L"<missing>");
        EXPECT_EQ(ReadIni(SettingsFile(), L"Install", L"InstallTime"), L"<missing>");
        EXPECT_EQ(SiteRequestsSince(logStart, "savegate=1"), 0);

        ASSERT_TRUE(::SetEvent(gate.get()));
        EXPECT_TRUE(WaitUntil([&] { return SiteRequestsSince(logStart, "savegate=1") > 0; }, kTimeout));
        EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), c.countAfter);
        const std::wstring installTime = ReadIni(SettingsFile(), L"Install", L"InstallTime");
        ASSERT_EQ(installTime.size(), 19u) << Narrow(installTime);
        const std::string day = Narrow(installTime.substr(0, 4) + installTime.substr(5, 2) + installTime.substr(8, 2));
        std::vector<std::string> asked = LoginNavigations(standIn, journalStart);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], Narrow(SiteUrl(c.firstRun ? L"/game/index.php?savegate=1&regtimes=1&version=2000&installtime="
                                                      : L"/game/index.php?savegate=1&version=2000&installtime=")) +
                                day);
        EXPECT_EQ(SiteRequestsSince(logStart, "savegate=1"), 1);
        EXPECT_EQ(StandInRegistration::EndLauncher(launcher, kTimeout), 0u);
    }
}

// With Wine's own control, which cancels the entry as IE does and has no page to show.
class LoginWaitWineControl : public LauncherFixture {
protected:
    void SetUp() override {
        LauncherFixture::SetUp();
        MakeDataFolder();
    }
};

TEST_F(LoginWaitWineControl, ALoginAddressThatIsTheGameEntryLeavesOnlyTheGameWindow) {
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", SiteUrl(L"/game/entergame_pc.php?server=s7"));
    ASSERT_TRUE(launcher.Start(LauncherPath()));
    HWND game = WaitForTheGameAlone([&] { return Windows(); });
    ASSERT_TRUE(game);
    EXPECT_EQ(GameStaysAlone([&] { return Windows(); }, game), "");

    HWND login = nullptr;
    for (const driver::WindowInfo& w : Windows())
        if (w.hwnd != game) login = w.hwnd;
    ASSERT_TRUE(login);
    driver::Post(game, WM_CLOSE);
    ASSERT_TRUE(WaitUntil([&] {
        driver::WindowInfo w = driver::Describe(login);
        return !::IsWindow(game) && w.visible && w.rect.left == LoginCentred().x && w.rect.top == LoginCentred().y &&
               LabelShows(login, kProblem);
    }, kPastTheTimeout));
    EXPECT_EQ(VisibleOnes(Windows()).size(), 1u);
    driver::Post(login, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
}

}  // namespace
