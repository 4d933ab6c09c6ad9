// What a page can reach in the real launcher, with the stand-in control in the exe:
// the protections the control finds when it is made, the site's ambient answers,
// no window.external, and no way to files, shares or help files.
#include <gtest/gtest.h>
#include <windows.h>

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

// Each refused kind, aimed at the test site where the address can name it.
std::vector<std::wstring> Refused(const std::wstring& tag) {
    std::wstring at = SiteUrl(L"").substr(7);
    at.replace(at.find(L':'), 1, L"@");
    return {
        L"file://" + at + L"/DavWWWRoot/refused-" + tag + L".html",
        L"\\\\" + at + L"\\DavWWWRoot\\refused-" + tag + L".html",
        L"res://ieframe.dll/refused-" + tag + L".htm",
        L"mk:@MSITStore:" + SiteUrl(L"/refused-" + tag + L".chm") + L"::/a.htm",
        L"ms-its:" + SiteUrl(L"/refused-" + tag + L".chm") + L"::/a.htm",
    };
}

class HardenedLauncher : public CleanProfileTest {
protected:
    void SetUp() override {
        CleanProfileTest::SetUp();
        ::CreateDirectoryW((AppDataFolder() + L"Quovi").c_str(), nullptr);
        ::CreateDirectoryW(DataFolder().c_str(), nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(StandInRegistration::EndLauncher(launcher, kTimeout), 0u);
        launcher.Kill();
        EXPECT_EQ(standIn.Verdict(), "");
        CleanProfileTest::TearDown();
    }
    std::vector<driver::WindowInfo> Windows() { return driver::FindWindows(kClass, launcher.Pid()); }
    template <class F>
    bool WaitFor(F condition) {
        return WaitUntil(condition, kTimeout);
    }
    // A refused address was cancelled in BeforeNavigate2 and never fetched.
    void ExpectRefused(const std::wstring& url) {
        SCOPED_TRACE(Narrow(url));
        EXPECT_TRUE(standIn.Has("cancelled " + Narrow(url)));
        EXPECT_FALSE(standIn.Has("fetch " + Narrow(url)));
    }
    StandInRegistration standIn;
    ChildProcess launcher;
};

TEST_F(HardenedLauncher, PagesReachNoFilesSharesHelpFilesOrLauncherObjects) {
    const int siteBefore = SiteRequests("refused-");
    // A login page with a frame of every refused kind and one web frame.
    std::string html = "<html><head><title>login</title></head><body><input type=\"text\" name=\"username\">";
    for (const std::wstring& url : Refused(L"frame")) html += "<iframe src=\"" + Narrow(url) + "\"></iframe>";
    html += "<iframe src=\"/page?title=inner\"></iframe></body></html>";
    PutSiteFile(L"login.html", html);
    const std::wstring inner = SiteUrl(L"/page?title=inner");
    const std::wstring login = SiteUrl(L"/files/login.html?entry=1");
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", login);
    ASSERT_TRUE(launcher.Start(ProgramFolder() + L"QuoviTarnlet.exe"));
    driver::WindowInfo w;
    RECT work = driver::WorkArea();
    ASSERT_TRUE(WaitFor([&] {
        auto all = Windows();
        if (all.size() != 1) return false;
        w = all[0];
        return w.visible && w.rect.left == (work.right - 1024) / 2 &&
               standIn.HasPrefix("scroll no " + Narrow(login) + "&version=2000");
    }));

    // The control found the protections in place, and the site's answers, when it was made.
    // Bits: object caching 0, zone elevation 1, MIME handling 2, MIME sniffing 3, window
    // restrictions 4, pop-up manager 5, behaviours 6, mk: off 7, local-machine lockdown 8
    // (from the user's value), security band 9, ActiveX installs 10, navigation address
    // check 11, file downloads 12, no user names 15, safe binding 16, UNC saved files 17,
    // telnet off 25, input prompts 27.
    unsigned long expected = 0;
    for (int bit : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 25, 27}) expected |= 1ul << bit;
    unsigned long found = 0;
    for (const std::string& line : standIn.Journal())
        if (line.rfind("features ", 0) == 0) found = std::stoul(line.substr(9), nullptr, 16);
    EXPECT_EQ(found & expected, expected) << std::hex << found;
    EXPECT_TRUE(standIn.Has("ambient dlcontrol 470"));
    EXPECT_TRUE(standIn.Has("ambient usermode true"));
    EXPECT_TRUE(standIn.Has("ambient silent true"));

    // Frames: cancelled; the page around them and its web frame still load.
    for (const std::wstring& url : Refused(L"frame")) ExpectRefused(url);
    EXPECT_TRUE(standIn.Has("fetch " + Narrow(inner)));

    // Links on the login page: cancelled, and the window stays as it is.
    HWND page = FindStandInWindow(w.hwnd);
    ASSERT_TRUE(page);
    for (const std::wstring& url : Refused(L"login-link")) {
        SendStandIn(page, kStandInClick, url);
        ExpectRefused(url);
    }
    // A game entry on a local address is refused before the login window can take it:
    // the game opens on the web entry that follows, and only on it.
    std::wstring at = SiteUrl(L"").substr(7);
    at.replace(at.find(L':'), 1, L"@");
    const std::wstring localEntry = L"file://" + at + L"/refused-entry/entergame_pc.php?sid=local";
    SendStandIn(page, kStandInClick, localEntry);
    ExpectRefused(localEntry);
    // window.external is null for the login page.
    SendStandIn(page, kStandInExternal);
    EXPECT_EQ(standIn.Count("external 0 null"), 1);

    const std::wstring entry = SiteUrl(L"/page?title=game&entergame_pc.php?sid=hardened");
    SendStandIn(page, kStandInClick, entry);
    driver::WindowInfo game;
    ASSERT_TRUE(WaitFor([&] {
        for (const driver::WindowInfo& x : Windows())
            if (x.hwnd != w.hwnd && x.visible) return (game = x, true);
        return false;
    }));
    EXPECT_TRUE(standIn.Has("cancelled " + Narrow(entry)));
    ASSERT_TRUE(WaitFor([&] { return standIn.Has("scroll no " + Narrow(entry)); }));
    EXPECT_EQ(Windows().size(), 2u);
    EXPECT_FALSE(standIn.HasPrefix("navigate2 file:"));

    // The game page: the same refusals, no external object, and a web link still goes.
    HWND gamePage = FindStandInWindow(game.hwnd);
    ASSERT_TRUE(gamePage);
    for (const std::wstring& url : Refused(L"game-link")) {
        SendStandIn(gamePage, kStandInClick, url);
        ExpectRefused(url);
    }
    SendStandIn(gamePage, kStandInExternal);
    EXPECT_EQ(standIn.Count("external 0 null"), 2);
    EXPECT_FALSE(standIn.HasPrefix("external 0 set"));
    const std::wstring onward = SiteUrl(L"/page?title=onward");
    SendStandIn(gamePage, kStandInClick, onward);
    EXPECT_TRUE(WaitFor([&] { return standIn.Has("scroll no " + Narrow(onward)); }));
    EXPECT_GE(SiteRequests("title=onward"), 1);
    EXPECT_EQ(SiteRequests("refused-"), siteBefore);
}

}  // namespace
