// What a page can reach in the real launcher, with the stand-in control in the exe:
// the protections the control finds when it is made, the site's ambient answers,
// no window.external, no way to files, shares, help files or the programs behind
// application protocols, no game window from a frame or another site, and no
// network problem from a frame.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "LauncherFixture.h"
#include "StandIn.h"
#include "StandInRegistration.h"
#include "driver/Driver.h"
#include "support/Process.h"
#include "support/Profile.h"
#include "support/Site.h"

using namespace testing_support;
using namespace e2e;

namespace {

// As the stand-in's journal writes addresses.
std::string Utf8(const std::wstring& w) {
    if (w.empty()) return std::string();
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &out[0], n, nullptr, nullptr);
    return out;
}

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

class HardenedLauncher : public StandInLauncherFixture {
protected:
    void SetUp() override {
        StandInLauncherFixture::SetUp();
        MakeDataFolder();
    }
    // A refused address was cancelled in BeforeNavigate2 and never fetched.
    void ExpectRefused(const std::wstring& url) {
        SCOPED_TRACE(Narrow(url));
        EXPECT_TRUE(standIn.Has("cancelled " + Narrow(url)));
        EXPECT_FALSE(standIn.Has("fetch " + Narrow(url)));
    }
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
    ASSERT_TRUE(launcher.Start(LauncherPath()));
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

    const std::wstring entry = SiteUrl(L"/page/entergame_pc.php?title=game&sid=hardened");
    SendStandIn(page, kStandInClick, entry);
    driver::WindowInfo game;
    ASSERT_TRUE(WaitForOtherWindow(w.hwnd, game));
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

// A program registered for application protocols, as Windows has them for
// search-ms:, ms-msdt: and the like: the recorder, which notes every start. Removed
// again at the end.
class ProtocolHandlers {
public:
    explicit ProtocolHandlers(std::initializer_list<const wchar_t*> schemes) : m_schemes(schemes) {
        m_program = ProgramFolder() + L"hostile-handler.exe";
        ::DeleteFileW(Record().c_str());
        ::CopyFileW((ProgramFolder() + L"recorder.exe").c_str(), m_program.c_str(), FALSE);
        const std::wstring command = L"\"" + m_program + L"\" \"%1\"";
        for (const wchar_t* scheme : m_schemes) {
            HKEY key = nullptr;
            if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(L"Software\\Classes\\") + scheme).c_str(), 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
                continue;
            ::RegSetValueExW(key, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
            ::RegSetKeyValueW(key, L"shell\\open\\command", nullptr, REG_SZ, command.c_str(),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
            ::RegCloseKey(key);
        }
    }
    ~ProtocolHandlers() {
        for (const wchar_t* scheme : m_schemes)
            ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(L"Software\\Classes\\") + scheme).c_str());
        ::DeleteFileW(m_program.c_str());
        ::DeleteFileW(Record().c_str());
    }
    ProtocolHandlers(const ProtocolHandlers&) = delete;
    ProtocolHandlers& operator=(const ProtocolHandlers&) = delete;
    // What the program was started with, one line per start.
    std::wstring Record() const { return m_program + L".log"; }

private:
    std::vector<const wchar_t*> m_schemes;
    std::wstring m_program;
};

// A login page that tries every kind of address a hostile page, advert or frame
// could: application protocols from frames, scripts and links, game entries from
// frames and to other hosts, and a frame that fails.
TEST_F(HardenedLauncher, AHostileLoginPageReachesNoProgramTakesNoGameWindowAndKeepsItsPlace) {
    ProtocolHandlers handlers({L"search-ms", L"ms-msdt", L"shell", L"ms-settings", L"hcp"});
    std::wstring at = SiteUrl(L"").substr(7);
    at.replace(at.find(L':'), 1, L"@");
    const std::wstring port = SiteUrl(L"").substr(SiteUrl(L"").rfind(L':'));
    const std::wstring foreign = L"http://localhost" + port;
    // Each application protocol, in frames (their sources and scripts) and links.
    auto applications = [&](const std::wstring& tag) {
        return std::vector<std::wstring>{
            L"search-ms:query=report&crumb=location:\\\\" + at + L"\\hostile-" + tag,
            L"ms-msdt:/id PCWDiagnostic /skip force /param \"IT_BrowseForFile=" + SiteUrl(L"/hostile-msdt-" + tag) + L"\"",
            L"shell:startup",
            L"ms-settings:privacy-webcam",
            L"hcp://services/search?query=hostile-" + tag,
            L"mhtml:" + SiteUrl(L"/hostile-" + tag + L".mht") + L"!page.htm",
            L"view-source:" + SiteUrl(L"/hostile-source-" + tag),
            L"vbscript:msgbox(\"hostile-" + tag + L"\")",
            L"SEARCH-MS:query=hostile-upper-" + tag,
            L"Ms-Msdt:/id PCWDiagnostic hostile-upper-" + tag,
        };
    };
    const std::wstring entryFrame = SiteUrl(L"/game/entergame_pc.php?sid=hostile-frame");
    const std::wstring entryScript = SiteUrl(L"/game/entergame_pc.php?sid=hostile-script");
    const std::wstring foreignFrame = foreign + L"/page?title=ad&x=entergame_pc.php?sid=hostile-foreign-frame";
    const std::wstring scriptFrameTarget = L"ms-msdt:/id PCWDiagnostic /param hostile-frame-script";
    const std::wstring pageScriptTarget = L"search-ms:query=hostile-page-script&crumb=location:\\\\" + at + L"\\s";
    PutSiteFile(L"hostile-entry-frame.html",
                "<html><body><script>location.href = \"" + Narrow(entryScript) + "\";</script></body></html>");
    PutSiteFile(L"hostile-app-frame.html",
                "<html><body><script>window.location = '" + Narrow(scriptFrameTarget) + "';</script></body></html>");
    std::string html = "<html><head><title>login</title></head><body><input type=\"text\" name=\"username\">";
    for (const std::wstring& url : applications(L"frame")) {
        std::string src;
        for (char c : Narrow(url)) src += c == '"' ? std::string("&quot;") : std::string(1, c);
        html += "<iframe src=\"" + src + "\"></iframe>";
    }
    html += "<iframe src=\"/game/entergame_pc.php?sid=hostile-frame\"></iframe>"
            "<iframe src=\"/files/hostile-entry-frame.html\"></iframe>"
            "<iframe src=\"" + Narrow(foreignFrame) + "\"></iframe>"
            "<iframe src=\"/status/404\"></iframe>"
            "<iframe src=\"/files/hostile-app-frame.html\"></iframe>"
            "<script>location.replace(\"" + Narrow(pageScriptTarget) + "\");</script></body></html>";
    PutSiteFile(L"hostile-login.html", html);
    const int siteBefore = SiteRequests("hostile-");
    const std::wstring login = SiteUrl(L"/files/hostile-login.html?entry=1");
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", login);
    ASSERT_TRUE(launcher.Start(LauncherPath()));

    // The page, its frames and its script have run; the window shows the page, not
    // the network-problem message, and is the only one.
    ASSERT_TRUE(WaitFor([&] { return standIn.HasPrefix("scroll no " + Narrow(login)); }));
    ASSERT_TRUE(WaitFor([&] {
        return standIn.Has("cancelled " + Narrow(pageScriptTarget)) ||
               standIn.HasPrefix("handover " + Narrow(pageScriptTarget));
    }));
    EXPECT_TRUE(standIn.Has("cancelled " + Narrow(pageScriptTarget)));
    RECT work = driver::WorkArea();
    auto pageInView = [&](const driver::WindowInfo& w) {
        HWND page = FindStandInWindow(w.hwnd);
        RECT r = {};
        return page && ::GetWindowRect(page, &r) && r.left - w.rect.left == 328 && r.right - r.left == 603 &&
               r.bottom - r.top == 344;
    };
    std::vector<driver::WindowInfo> all = Windows();
    EXPECT_EQ(all.size(), 1u);
    auto isLogin = [](const driver::WindowInfo& x) { return x.rect.right - x.rect.left == 1024; };
    auto found = std::find_if(all.begin(), all.end(), isLogin);
    ASSERT_NE(found, all.end());
    driver::WindowInfo w = *found;
    EXPECT_TRUE(w.visible);
    EXPECT_EQ(w.rect.left, (work.right - 1024) / 2);
    EXPECT_TRUE(pageInView(w));
    for (const std::wstring& url : applications(L"frame")) EXPECT_TRUE(standIn.Has("cancelled " + Narrow(url))) << Narrow(url);
    EXPECT_TRUE(standIn.Has("cancelled " + Narrow(scriptFrameTarget)));
    // The entries from frames went where frames go; the failing frame was only that.
    for (const std::wstring& frame : {entryFrame, entryScript, foreignFrame}) {
        EXPECT_FALSE(standIn.Has("cancelled " + Narrow(frame))) << Narrow(frame);
        EXPECT_TRUE(standIn.Has("scroll no " + Narrow(frame))) << Narrow(frame);
    }
    EXPECT_TRUE(standIn.Has("navigateerror 194 " + Narrow(SiteUrl(L"/status/404")) + " cancelled"));

    // Links of every kind, in every spelling, go nowhere.
    HWND page = FindStandInWindow(w.hwnd);
    ASSERT_TRUE(page);
    std::vector<std::wstring> links = applications(L"link");
    links.push_back(L"search%2Dms:query=hostile-encoded-link");
    links.push_back(L" \x01ms-msdt:/id PCWDiagnostic hostile-control-link");
    links.push_back(L"sh\tell:startup");
    for (const std::wstring& url : links) {
        SendStandIn(page, kStandInClick, url);
        EXPECT_TRUE(standIn.Has("cancelled " + Narrow(url))) << Narrow(url);
    }
    // Nothing was handed to a program, run as a script, or fetched through a wrapper.
    EXPECT_FALSE(standIn.HasPrefix("handover "));
    EXPECT_FALSE(standIn.HasPrefix("script "));
    EXPECT_FALSE(FileExists(handlers.Record()));
    // The page, its two script frames and the entry and advert frames, nothing else.
    EXPECT_EQ(SiteRequests("hostile-"), siteBefore + 6);

    // The page itself to another host's entry, or with the entry in a foreign
    // address's query: an ordinary navigation, no game window.
    for (const std::wstring& url : {foreign + L"/page/entergame_pc.php?title=foreign&sid=hostile-top",
                                    foreign + L"/page?title=query&next=" + SiteUrl(L"/x/entergame_pc.php?sid=q")}) {
        SendStandIn(page, kStandInClick, url);
        ASSERT_TRUE(WaitFor([&] { return standIn.Has("scroll no " + Narrow(url)); })) << Narrow(url);
        EXPECT_FALSE(standIn.Has("cancelled " + Narrow(url)));
        EXPECT_EQ(Windows().size(), 1u);
    }
    // The game's own entry, from the page, still opens the game window.
    const std::wstring entry = SiteUrl(L"/page/entergame_pc.php?title=game&sid=hostile-entry");
    SendStandIn(page, kStandInClick, entry);
    EXPECT_TRUE(WaitFor([&] { return Windows().size() == 2; }));
    EXPECT_TRUE(standIn.Has("cancelled " + Narrow(entry)));

    // The log names each refusal by its scheme and the failing frame as a frame's.
    EXPECT_EQ(StandInRegistration::EndLauncher(launcher, kTimeout), 0u);
    const std::string log = ReadFileBytes(DataFolder() + L"Tarnlet.log");
    for (const char* line : {"navigation refused (frame): search-ms:", "navigation refused (frame): ms-msdt:",
                             "navigation refused (frame): vbscript:", "navigation refused (page): search-ms:",
                             "navigation refused (page): no scheme", "navigation refused (frame): view-source:"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_NE(log.find("frame error " + Narrow(SiteUrl(L"/status/404")) + ": HTTP 404"), std::string::npos);
    EXPECT_EQ(log.find("login page " + Narrow(SiteUrl(L"/status/404"))), std::string::npos);
    EXPECT_NE(log.find("no game entry from a frame: " + Narrow(SiteUrl(L"/game/entergame_pc.php"))), std::string::npos);
    EXPECT_NE(log.find("no game entry on another site: " + Narrow(foreign) + "/page"), std::string::npos);
    // Never the rest of a refused address.
    for (const char* rest : {"hostile-frame", "hostile-link", "hostile-upper", "hostile-page-script", "hostile-msdt",
                             "hostile-source", "hostile-encoded", "hostile-control", "PCWDiagnostic", "startup"})
        EXPECT_EQ(log.find(rest), std::string::npos) << rest << "\n" << log;
}

// The game entry's host as every parser reads it: a login page on "localhost" that
// sends itself to an address whose host only a loose scanner takes for a
// localhost one gets no game window, whichever host the control would go to.
TEST_F(HardenedLauncher, EntryHostFormsThatParsersReadApartOpenNoGameWindow) {
    const std::wstring port = SiteUrl(L"").substr(SiteUrl(L"").rfind(L':'));
    const std::wstring nul = std::wstring(L"http://x@127.0.0.2") + port + L'\0' + L"@a.localhost" + port +
                             L"/entergame_pc.php?sid=nul";
    // The page's own script goes there first, as the audit's page did.
    std::string html = "<html><head><title>login</title></head><body><input type=\"text\" name=\"username\">"
                       "<script>location = \"";
    for (wchar_t c : nul) html += static_cast<char>(c);
    html += "\";</script></body></html>";
    PutSiteFile(L"host-forms-login.html", html);
    const std::wstring login = L"http://localhost" + port + L"/files/host-forms-login.html?entry=1";
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", login);
    ASSERT_TRUE(launcher.Start(LauncherPath()));
    ASSERT_TRUE(WaitFor([&] { return standIn.HasPrefix("scroll no " + Narrow(login)); }));
    ASSERT_TRUE(WaitFor([&] { return standIn.HasPrefix("cancelled http://x@127.0.0.2"); }));
    driver::WindowInfo w;
    ASSERT_TRUE(WaitFor([&] {
        for (const driver::WindowInfo& x : Windows())
            if (x.rect.right - x.rect.left == 1024) return w = x, true;
        return false;
    }));
    HWND page = FindStandInWindow(w.hwnd);
    ASSERT_TRUE(page);
    // The next ordinary page has loaded: any game entry would have come first.
    int after = 0;
    auto settled = [&] {
        const std::wstring next = SiteUrl(L"/page?title=after-" + std::to_wstring(++after));
        SendStandIn(page, kStandInClick, next);
        return WaitFor([&] { return standIn.Has("scroll no " + Narrow(next)); });
    };
    ASSERT_TRUE(settled());
    EXPECT_EQ(Windows().size(), 1u);

    // Refused outright where a control character is left, an ordinary navigation
    // (not cancelled, no game window) otherwise.
    std::vector<std::wstring> forms = {nul};
    const std::wstring between[] = {
        L" ", L"\x01", L"\x1f", L"%00", L"%2f", L"%5c", L"%3f", L"%23", L"%40", L"%20", L"<", L"|", L"^",
        L"\xff0f", L"\xff3c", L"\xff1f", L"\xff03", L"\xff20", L"\x2100", L"\x2101", L"\x2105", L"\x2047", L"\xfe56",
    };
    for (const std::wstring& x : between)
        forms.push_back(L"http://127.0.0.2" + x + L".localhost" + port + L"/page/entergame_pc.php?sid=between");
    forms.push_back(L"http://[::1].localhost" + port + L"/page/entergame_pc.php?sid=v6");
    forms.push_back(L"http://localhost" + port + L"\\@127.0.0.2" + port + L"/page/entergame_pc.php?sid=backslash");
    // A user part that WHATWG parsers take and urlmon refuses: the plain rule reads
    // localhost, the control's own parser no host at all.
    forms.push_back(L"http://x%@localhost" + port + L"/page/entergame_pc.php?sid=percent");
    for (const std::wstring& url : forms) {
        SCOPED_TRACE(Narrow(url));
        const bool control = url.find_first_of(std::wstring(L"\0\x01\x1f", 3)) != std::wstring::npos;
        const int cancelled = standIn.Count("cancelled " + Utf8(url));
        SendStandIn(page, kStandInClick, url);
        ASSERT_TRUE(settled());
        EXPECT_EQ(standIn.Count("cancelled " + Utf8(url)), cancelled + (control ? 1 : 0));
        EXPECT_EQ(Windows().size(), 1u);
    }
    EXPECT_FALSE(standIn.HasPrefix("navigate2 http://127.0.0.2"));
    EXPECT_FALSE(standIn.HasPrefix("navigate2 http://x@"));
    EXPECT_FALSE(standIn.HasPrefix("navigate2 http://[::1]"));
    EXPECT_FALSE(standIn.HasPrefix("navigate2 http://localhost" + Narrow(port) + "\\"));

    // The login site's own entry still opens the game window, on the host the log names.
    const std::wstring entry = L"http://localhost" + port + L"/page/entergame_pc.php?title=game&sid=host-forms";
    SendStandIn(page, kStandInClick, entry);
    driver::WindowInfo game;
    ASSERT_TRUE(WaitForOtherWindow(w.hwnd, game));
    EXPECT_TRUE(WaitFor([&] { return standIn.Has("navigate2 " + Narrow(entry)); }));
    EXPECT_EQ(StandInRegistration::EndLauncher(launcher, kTimeout), 0u);
    const std::string log = ReadFileBytes(DataFolder() + L"Tarnlet.log");
    EXPECT_NE(log.find("navigation refused (page): control character"), std::string::npos) << log;
    EXPECT_NE(log.find("no game entry without a host: http://localhost" + Narrow(port) + "\\@127.0.0.2"), std::string::npos) << log;
    EXPECT_NE(log.find("no game entry: the browser reads another host: http://localhost" + Narrow(port) +
                       "/page/entergame_pc.php (host localhost)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("game entry on localhost\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("a.localhost"), std::string::npos) << log;
}

// A login address from Tarnlet.ini that the policy refuses: the network-problem
// message, in view, with the reason in the log; the address goes nowhere.
TEST_F(HardenedLauncher, ARefusedLoginAddressShowsTheNetworkProblem) {
    ProtocolHandlers handlers({L"search-ms"});
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", L"search-ms:query=x&crumb=location:\\\\127.0.0.1@1\\hostile-ini");
    ASSERT_TRUE(launcher.Start(LauncherPath()));
    RECT work = driver::WorkArea();
    driver::WindowInfo w;
    ASSERT_TRUE(WaitFor([&] {
        auto all = Windows();
        if (all.size() != 1) return false;
        w = all[0];
        // In view from the start; its browser comes right after the skin.
        return w.visible && w.rect.left == (work.right - 1024) / 2 && w.rect.top == (work.bottom - 651) / 2 &&
               (w.exStyle & WS_EX_APPWINDOW) && FindStandInWindow(w.hwnd);
    }));
    // The page is out of the way of the message.
    HWND page = FindStandInWindow(w.hwnd);
    ASSERT_TRUE(page);
    RECT r = {};
    ::GetWindowRect(page, &r);
    EXPECT_EQ(r.left - w.rect.left, -100);
    EXPECT_EQ(r.right - r.left, 50);
    EXPECT_FALSE(standIn.HasPrefix("navigate2 search-ms"));
    EXPECT_FALSE(standIn.HasPrefix("handover "));
    EXPECT_EQ(StandInRegistration::EndLauncher(launcher, kTimeout), 0u);
    EXPECT_FALSE(FileExists(handlers.Record()));
    const std::string log = ReadFileBytes(DataFolder() + L"Tarnlet.log");
    EXPECT_NE(log.find("login page refused: search-ms: is no web address"), std::string::npos) << log;
    EXPECT_EQ(log.find("hostile-ini"), std::string::npos) << log;
}

// Hostile login and game pages that open windows (target=_blank links, window.open
// from a click or by themselves, the context menu) and close them (window.close()):
// the control opens no window; the player's clicks to web addresses open in the
// player's browser, once each; the rest goes nowhere. The login window stays; the
// game window goes back to the login window, as its close button does.
TEST_F(HardenedLauncher, NewWindowsAndWindowCloseStayInTheLauncher) {
    ProtocolHandlers handlers({L"search-ms"});
    std::wstring at = SiteUrl(L"").substr(7);
    at.replace(at.find(L':'), 1, L"@");
    auto page = [&](const std::string& tag) {
        return "<html><head><title>" + tag + "</title></head><body><input type=\"text\" name=\"username\">"
               "<a href=\"/page?title=nw-" + tag + "-web\" target=\"_blank\">web</a>"
               "<a href=\"search-ms:query=nw-" + tag + "&amp;crumb=location:\\\\" + Narrow(at) +
               "\\nw-" + tag + "\" target=\"_blank\">search</a>"
               "<a href=\"file://" + Narrow(at) + "/DavWWWRoot/nw-" + tag + "-file.html\" target=\"_blank\">file</a>"
               "<a href=\"javascript:window.open('/page?title=nw-" + tag + "-opened')\">open</a>"
               "<a href=\"javascript:window.close()\">close</a>"
               "<script>window.open(\"/page?title=nw-" + tag + "-unasked\");</script></body></html>";
    };
    PutSiteFile(L"nw-login.html", page("login"));
    // The site serves a file by its name alone, so the game page sits at an entry's own path.
    PutSiteFile(L"entergame_pc.php", page("game"));
    const std::wstring login = SiteUrl(L"/files/nw-login.html?entry=1");
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", login);
    ASSERT_TRUE(launcher.Start(LauncherPath()));
    ASSERT_TRUE(WaitFor([&] { return standIn.HasPrefix("scroll no " + Narrow(login)); }));
    std::vector<driver::WindowInfo> all = Windows();
    ASSERT_EQ(all.size(), 1u);
    const driver::WindowInfo w = all[0];
    HWND loginPage = FindStandInWindow(w.hwnd);
    ASSERT_TRUE(loginPage);

    // Each kind on one page; `where` names the page's own addresses.
    auto everyKind = [&](HWND target, const std::string& where) {
        const std::wstring tag(where.begin(), where.end());
        const std::wstring web = SiteUrl(L"/page?title=nw-" + tag + L"-web");
        SendStandIn(target, kStandInClick, web);
        EXPECT_TRUE(WaitFor([&] { return NewRequests("nw-" + where + "-web") >= 1; }));
        SendStandIn(target, kStandInClick,
                    L"search-ms:query=nw-" + tag + L"&crumb=location:\\\\" + at + L"\\nw-" + tag);
        SendStandIn(target, kStandInClick, L"file://" + at + L"/DavWWWRoot/nw-" + tag + L"-file.html");
        SendStandIn(target, kStandInClick, L"javascript:window.open('/page?title=nw-" + tag + L"-opened')");
        EXPECT_TRUE(WaitFor([&] { return NewRequests("nw-" + where + "-opened") >= 1; }));
        SendStandIn(target, kStandInOpenInNewWindow, SiteUrl(L"/page?title=nw-" + tag + L"-menu"));
        driver::KillProcesses(L"iexplore.exe");
        EXPECT_TRUE(standIn.HasPrefix("newwindow 4 " + Narrow(SiteUrl(L"/page?title=nw-" + tag + L"-unasked"))));
        EXPECT_FALSE(standIn.HasPrefix("newwindow 6 " + Narrow(SiteUrl(L"/page?title=nw-" + tag + L"-menu"))));
        EXPECT_FALSE(standIn.HasPrefix("window opened "));
        // Once each, and nothing of what was refused or not asked for.
        EXPECT_EQ(NewRequests("nw-" + where + "-web"), 1);
        EXPECT_EQ(NewRequests("nw-" + where + "-opened"), 1);
        for (const char* rest : {"-unasked", "-menu", "-file"})
            EXPECT_EQ(NewRequests("nw-" + where + rest), 0) << rest;
    };
    everyKind(loginPage, "login");
    SendStandIn(loginPage, kStandInClick, L"javascript:window.close()");
    EXPECT_EQ(standIn.Count("windowclosing cancelled"), 1);
    EXPECT_FALSE(standIn.Has("closed by page"));
    EXPECT_EQ(Windows().size(), 1u);
    EXPECT_TRUE(::IsWindowVisible(w.hwnd));

    const std::wstring entry = SiteUrl(L"/files/nw/entergame_pc.php?sid=nw");
    SendStandIn(loginPage, kStandInClick, entry);
    driver::WindowInfo game;
    ASSERT_TRUE(WaitForOtherWindow(w.hwnd, game));
    ASSERT_TRUE(WaitFor([&] { return standIn.Has("scroll no " + Narrow(entry)); }));
    HWND gamePage = FindStandInWindow(game.hwnd);
    ASSERT_TRUE(gamePage);
    everyKind(gamePage, "game");
    // The game page's window.close(): back to the login window.
    SendStandIn(gamePage, kStandInClick, L"javascript:window.close()");
    EXPECT_TRUE(WaitFor([&] {
        std::vector<driver::WindowInfo> now = Windows();
        return now.size() == 1 && now[0].hwnd == w.hwnd && now[0].visible;
    }));
    EXPECT_FALSE(standIn.Has("closed by page"));
    EXPECT_FALSE(FileExists(handlers.Record()));
    EXPECT_FALSE(standIn.HasPrefix("handover "));

    EXPECT_EQ(StandInRegistration::EndLauncher(launcher, kTimeout), 0u);
    const std::string log = ReadFileBytes(DataFolder() + L"Tarnlet.log");
    auto count = [&](const std::string& line) {
        int n = 0;
        for (size_t p = 0; (p = log.find(line, p)) != std::string::npos; p += line.size()) ++n;
        return n;
    };
    EXPECT_EQ(count("new window opened outside: " + Narrow(SiteUrl(L"/page"))), 4) << log;
    EXPECT_EQ(count("new window refused: search-ms:"), 2) << log;
    EXPECT_EQ(count("new window refused: file:"), 2) << log;
    // One for each time a page was shown: the login page again after the game.
    EXPECT_EQ(count("new window dropped (not the player's)"),
              NewRequests("/files/nw-login.html") + NewRequests("/files/nw/entergame_pc.php"))
        << log;
    EXPECT_EQ(count("the login page asked to close its window: it stays"), 1) << log;
    EXPECT_EQ(count("the game page closed its window: back to the login window"), 1) << log;
    EXPECT_EQ(log.find("nw-login-"), std::string::npos) << log;
}

}  // namespace
