// The real QuoviTarnlet.exe, started as a process and observed from outside: its
// windows, its settings file and its exit code.
#include <gtest/gtest.h>
#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "LauncherFixture.h"
#include "driver/Driver.h"
#include "support/Process.h"
#include "support/Registration.h"
#include "support/Site.h"

using namespace testing_support;
using namespace e2e;

namespace {

class LauncherTest : public LauncherFixture {
protected:
    void SetUp() override {
        LauncherFixture::SetUp();
        // Wine's own control: these runs see its network problem.
        ASSERT_TRUE(RestoreWebBrowserRegistration());
    }

    // The one window of the launcher, once it exists and `ready` holds for it.
    template <class F>
    driver::WindowInfo WaitForWindow(F ready) {
        driver::WindowInfo found;
        bool ok = WaitUntil(
            [&] {
                auto all = Windows();
                if (all.size() != 1 || !ready(all[0])) return false;
                found = all[0];
                return true;
            },
            kTimeout);
        EXPECT_TRUE(ok) << "no launcher window in the expected state";
        return found;
    }

    // The login window once it is shown, parked or in view.
    driver::WindowInfo WaitForLogin() {
        return WaitForWindow([](const driver::WindowInfo& w) { return w.visible; });
    }
    // Wine's control cannot render the login page, so the window comes into view
    // centred on the work area with the network-problem message.
    driver::WindowInfo WaitForLoginInView() {
        const POINT centred = LoginCentred();
        return WaitForWindow([&](const driver::WindowInfo& w) {
            return w.visible && w.rect.left == centred.x && w.rect.top == centred.y;
        });
    }
    void WriteSetting(const wchar_t* key, const std::wstring& value) {
        MakeDataFolder();
        WriteIni(SettingsFile(), L"Common", key, value);
    }

    void StartLauncher(const std::wstring& args = L"") { ASSERT_TRUE(launcher.Start(LauncherPath(), args)); }

    // A normal run from start to a clean close.
    void RunNormallyOnce() {
        StartLauncher();
        driver::WindowInfo login = WaitForLogin();
        driver::Post(login.hwnd, WM_CLOSE);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
    }
};

const std::wregex kTimePattern(L"\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}");

// The launcher's log lines that hold `text`.
int LogLinesWith(const std::string& text) {
    int n = 0;
    std::string log = ReadFileBytes(DataFolder() + L"Tarnlet.log");
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

TEST_F(LauncherTest, FirstStartCreatesTheProfileAndShowsTheLoginWindow) {
    ASSERT_FALSE(FolderExists(AppDataFolder() + L"Quovi"));
    StartLauncher();
    WaitForLogin();

    driver::WindowInfo login = WaitForLoginInView();
    EXPECT_EQ(login.title, L"QuoviOrvane");
    EXPECT_EQ(login.rect.right - login.rect.left, 1024);
    EXPECT_EQ(login.rect.bottom - login.rect.top, 651);
    // In view it has a taskbar button; its shape comes from the colour key.
    EXPECT_FALSE(login.exStyle & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(login.exStyle & WS_EX_APPWINDOW);
    EXPECT_TRUE(login.exStyle & WS_EX_LAYERED);
    EXPECT_FALSE(login.exStyle & WS_EX_TOPMOST);
    EXPECT_FALSE(login.style & WS_POPUP);
    EXPECT_EQ(login.style & (WS_SYSMENU | WS_MINIMIZEBOX), static_cast<LONG>(WS_SYSMENU | WS_MINIMIZEBOX));
    EXPECT_FALSE(login.style & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_BORDER | WS_DLGFRAME));
    EXPECT_EQ(static_cast<UINT>(::GetClassLongW(login.hwnd, GCL_STYLE)), static_cast<UINT>(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS));
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(::GetLayeredWindowAttributes(login.hwnd, &key, &alpha, &flags));
    EXPECT_EQ(key, RGB(255, 128, 255));
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_COLORKEY));
    // The control's request for the first run's login page can reach the site after
    // the window is in view (it comes into view after a short wait either way).
    const std::string firstRunPage = "uid=orv&refer=quovinetcom&regtimes=1&showlogintype=3&version=2000&installtime=";
    EXPECT_TRUE(WaitFor([&] { return NewRequests(firstRunPage) >= 1; }));
    EXPECT_EQ(NewRequests(firstRunPage), 1);
    // Saved before the page was asked for, which says it is the first run.
    EXPECT_TRUE(FolderExists(AppDataFolder() + L"Quovi\\orv"));
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"1");
    std::wstring installTime = ReadIni(SettingsFile(), L"Install", L"InstallTime");
    EXPECT_TRUE(std::regex_match(installTime, kTimePattern)) << installTime;

    // Closing the login window ends the launcher.
    driver::Post(login.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
    EXPECT_TRUE(Windows().empty());
    // COM started for the browser that asked for the page; the log, written whole at
    // the end, has no word against it.
    EXPECT_EQ(LogLinesWith("COM could not be started"), 0);
}

// Parked off-screen only for the start's first moments: while the site still holds
// the page, the window comes into view with its taskbar button (the connecting text).
TEST_F(LauncherTest, ParkedOffscreenOnlyBrieflyWhileTheLoginPageLoads) {
    PutSiteFile(L"launcher-held.reply", "stall 60");
    WriteSetting(L"GameLoginUrl", SiteUrl(L"/files/launcher-held"));
    StartLauncher();
    driver::WindowInfo first = WaitForLogin();
    if (first.rect.left < 0) {
        EXPECT_EQ(first.rect.left, -2000);
        EXPECT_EQ(first.rect.top, -2000);
        EXPECT_TRUE(first.exStyle & WS_EX_TOOLWINDOW);
        EXPECT_FALSE(first.exStyle & WS_EX_APPWINDOW);
    }
    driver::WindowInfo shown = WaitForLoginInView();
    EXPECT_TRUE(shown.exStyle & WS_EX_APPWINDOW);
    EXPECT_FALSE(shown.exStyle & WS_EX_TOOLWINDOW);
    // Still held: the request came (the site may log it after the window is in view),
    // and it is the only one.
    EXPECT_TRUE(WaitFor([&] { return NewRequests("/files/launcher-held") >= 1; }));
    EXPECT_EQ(NewRequests("/files/launcher-held"), 1);
    RemoveSiteFile(L"launcher-held.reply");
    driver::Post(shown.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
}

TEST_F(LauncherTest, EachStartCountsOnceAndKeepsTheInstallTime) {
    RunNormallyOnce();
    std::wstring installTime = ReadIni(SettingsFile(), L"Install", L"InstallTime");
    RunNormallyOnce();
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"2");
    EXPECT_EQ(ReadIni(SettingsFile(), L"Install", L"InstallTime"), installTime);
}

TEST_F(LauncherTest, TopMostSettingKeepsTheLoginWindowOnTop) {
    WriteSetting(L"TopMost", L"1");
    StartLauncher();
    EXPECT_TRUE(WaitForLogin().exStyle & WS_EX_TOPMOST);
    driver::WindowInfo login = WaitForLoginInView();
    EXPECT_TRUE(login.exStyle & WS_EX_TOPMOST);
    driver::Post(login.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
}

struct ModeCase {
    const wchar_t* args;
    bool reportMode;
    const wchar_t* runCountAfter;  // from a stored 5
};

TEST_F(LauncherTest, StartModesFromTheCommandLine) {
    const ModeCase cases[] = {
        {L"/setupsucc", true, L"5"},
        {L"/uninstallsucc", true, L"6"},
        {L"/uninstallsucc /setupsucc", true, L"5"},  // install mode wins
        {L"/setupsuccess", true, L"5"},              // found inside a longer word
        {L"/SETUPSUCC", false, L"6"},                // case-sensitive
        {L"/autorun", false, L"6"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.args);
        CleanProfile();
        MakeDataFolder();
        WriteIni(SettingsFile(), L"Common", L"RunCount", L"5");
        // A sibling program that records whether it was started.
        ASSERT_TRUE(::CopyFileW((ProgramFolder() + L"recorder.exe").c_str(), (DataFolder() + L"deskGlint.exe").c_str(),
                                FALSE));
        StartLauncher(c.args);
        driver::WindowInfo w;
        if (c.reportMode) {
            // The run sends its report and ends by itself; its window never shows.
            bool visible = false;
            EXPECT_TRUE(WaitUntil(
                [&] {
                    for (const driver::WindowInfo& x : Windows()) visible = visible || x.visible;
                    return !launcher.Running();
                },
                kTimeout));
            EXPECT_FALSE(visible);
        } else {
            w = WaitForLogin();
            driver::Post(w.hwnd, WM_CLOSE);
        }
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
        EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), c.runCountAfter);
        std::wstring deskGlintLog = DataFolder() + L"deskGlint.exe.log";
        if (c.reportMode) {
            // The launcher has ended: a deskGlint it started runs now or has written its record.
            EXPECT_TRUE(WaitUntil([] { return !ProcessRunning(L"deskGlint.exe"); }, kTimeout));
            EXPECT_FALSE(FileExists(deskGlintLog));
        } else {
            EXPECT_TRUE(WaitUntil([&] { return FileExists(deskGlintLog); }, kTimeout));
        }
    }
}

TEST_F(LauncherTest, EnterGameSwitchesWindowsAndBack) {
    StartLauncher();
    // The game is entered from a login page that has come into view.
    driver::WindowInfo login = WaitForLoginInView();
    RECT work = driver::WorkArea();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        driver::Post(login.hwnd, WM_ENTERGAME);
        driver::WindowInfo game;
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const driver::WindowInfo& w : Windows())
                    if (w.hwnd != login.hwnd && w.visible) {
                        game = w;
                        return !driver::Describe(login.hwnd).visible;
                    }
                return false;
            },
            kTimeout));
        // Over the work area, the login window hidden but still there.
        EXPECT_EQ(game.rect.left, 0);
        EXPECT_EQ(game.rect.top, 0);
        EXPECT_EQ(game.rect.right, work.right);
        EXPECT_EQ(game.rect.bottom, work.bottom);
        EXPECT_EQ(game.title, L"QuoviOrvane");
        EXPECT_TRUE(game.style & WS_POPUP);
        EXPECT_FALSE(game.exStyle & (WS_EX_LAYERED | WS_EX_TOPMOST));
        EXPECT_TRUE(::IsWindow(login.hwnd));

        // A second request while the game is open keeps the one game window: the close
        // posted behind it is handled after it, and then only the login window is left.
        driver::Post(game.hwnd, WM_ENTERGAME);
        driver::Post(game.hwnd, WM_CLOSE);
        ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(game.hwnd); }, kTimeout));
        EXPECT_EQ(Windows().size(), 1u);

        // Closing the game window brought the login window back; the launcher runs on.
        ASSERT_TRUE(WaitUntil(
            [&] { return Windows().size() == 1 && driver::Describe(login.hwnd).visible; }, kTimeout));
        EXPECT_TRUE(launcher.Running());
    }
    driver::Post(login.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
}

TEST_F(LauncherTest, CloseLauncherWhileInGameEndsTheProcess) {
    StartLauncher();
    driver::WindowInfo login = WaitForLoginInView();
    driver::Post(login.hwnd, WM_ENTERGAME);
    ASSERT_TRUE(WaitUntil([&] { return Windows().size() == 2; }, kTimeout));
    driver::Post(login.hwnd, WM_CLOSELAUNCHER);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
}

TEST_F(LauncherTest, DamagedSettingsFileStillStarts) {
    MakeDataFolder();
    std::string junk = "\x00\x01[Common]\r\nRunCount=zz\r\nTopMost=\xff\xfe\r\nGameLoginUrl=";
    junk.append(100000, 'A');
    for (int i = 0; i < 4096; ++i) junk += static_cast<char>(i & 0xff);
    WriteFileBytes(SettingsFile(), junk);
    RunNormallyOnce();
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"1");
}

TEST_F(LauncherTest, UnwritableDataFolderStillStarts) {
    // A file where the data folder's parent should be: nothing can be created or written.
    WriteFileBytes(AppDataFolder() + L"Quovi", "not a folder");
    StartLauncher();
    driver::WindowInfo login = WaitForLogin();
    driver::Post(login.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
    EXPECT_TRUE(FileExists(AppDataFolder() + L"Quovi"));
}

// Twenty starts at once, round after round: the one start that stays counts, once,
// and every setting written before them is still there.
TEST_F(LauncherTest, SimultaneousStartsKeepEverySetting) {
    struct Kept {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
    };
    const Kept kept[] = {
        {L"Install", L"GUID", L"0123456789ABCDEF0123456789ABCDEF"},
        {L"Install", L"InstallTime", L"2014-03-05 10:20:30"},
        {L"Install", L"InstallType", L"1"},
        {L"Common", L"UID", L"u77"},
        {L"Common", L"Refer", L"r88"},
        {L"Common", L"TopMost", L"0"},
    };
    WriteSetting(L"RunCount", L"100");
    for (const Kept& k : kept) WriteIni(SettingsFile(), k.section, k.key, k.value);
    const int kStarts = 20;
    const int kRounds = 3;
    int expected = 100;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<ChildProcess>> starts;
        for (int i = 0; i < kStarts; ++i) {
            starts.push_back(std::make_unique<ChildProcess>());
            ASSERT_TRUE(starts.back()->StartSuspended(LauncherPath()));
        }
        // Let go together: their static construction, where the settings are
        // read, runs at one moment.
        for (auto& p : starts) ASSERT_TRUE(p->Resume());
        // One of them goes on with its login window; the others hand over to it and end.
        HWND login = nullptr;
        ASSERT_TRUE(WaitUntil(
            [&] {
                int running = 0;
                login = nullptr;
                for (auto& p : starts) {
                    if (!p->Running()) continue;
                    ++running;
                    for (const driver::WindowInfo& w : driver::FindWindows(kClass, p->Pid()))
                        if (w.visible) login = w.hwnd;
                }
                return running == 1 && login != nullptr;
            },
            30000));
        driver::Post(login, WM_CLOSE);
        for (auto& p : starts) EXPECT_EQ(p->Wait(kTimeout), 0u);
        expected += 1;
        EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), std::to_wstring(expected));
        for (const Kept& k : kept) EXPECT_EQ(ReadIni(SettingsFile(), k.section, k.key), k.value) << k.key;
    }
}

// A profile that cannot be written has no first run: each start would otherwise
// announce one again.
TEST_F(LauncherTest, UnwritableProfileAnnouncesNoFirstRun) {
    WriteFileBytes(AppDataFolder() + L"Quovi", "not a folder");
    for (int start = 0; start < 2; ++start) {
        StartLauncher();
        // In view at once with its skin; closed once its page was asked for (Wine's
        // control cannot show it).
        driver::WindowInfo login = WaitForLoginInView();
        const std::string page = "\"query\": \"uid=orv&refer=quovinetcom&showlogintype=3&version=2000&installtime=";
        EXPECT_TRUE(WaitFor([&] { return NewRequests(page) >= start + 1; }));
        driver::Post(login.hwnd, WM_CLOSE);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
        EXPECT_EQ(NewRequests("\"query\": \"uid=orv&refer=quovinetcom&showlogintype=3&version=2000&installtime="),
                  start + 1);
        EXPECT_EQ(NewRequests("regtimes=1"), 0);
    }
}

// The user's SID as text, read here rather than by the code under test.
std::wstring UserSidText() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
    unsigned char buffer[512] = {};
    DWORD size = 0;
    BOOL ok = ::GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size);
    ::CloseHandle(token);
    wchar_t* text = nullptr;
    if (!ok || !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return L"";
    std::wstring sid = text;
    ::LocalFree(text);
    return sid;
}

// Another process holds the settings lock's name: the name the launchers used to
// share, the name they share now as a hung launcher would hold it, or that name
// made by another owner. The start is not held up (its login window is in view
// within 3 s), the settings are read, the log says once what was found, and no
// setting is lost; a count that had to wait for the lock is saved once the lock is
// let go.
TEST_F(LauncherTest, SettingsLockHeldElsewhereDoesNotHoldUpTheStart) {
    const std::wstring sid = UserSidText();
    ASSERT_FALSE(sid.empty());
    struct Case {
        const char* name;
        std::wstring mutexName;
        std::wstring owner;  // SDDL; empty for the default
        const char* logged;  // null: nothing to say
        int heldLines;       // lines that say the lock was held
        const wchar_t* runCountAfter;
    };
    const Case cases[] = {
        {"the former name", L"Global\\QuoviTarnlet.Settings." + sid, L"", nullptr, 0, L"6"},
        {"a hung launcher", L"Local\\QuoviTarnlet.Settings." + sid, L"O:" + sid + L"D:(A;;GA;;;" + sid + L")",
         "the settings lock is held by another process (waited ", 1, L"6"},
        {"another owner", L"Local\\QuoviTarnlet.Settings." + sid, L"O:BAD:(A;;GA;;;WD)", "belongs to another user", 0,
         L"5"},
    };
    const wchar_t* kept[][3] = {
        {L"Install", L"GUID", L"0123456789ABCDEF0123456789ABCDEF"},
        {L"Install", L"InstallTime", L"2014-03-05 10:20:30"},
        {L"Common", L"UID", L"u77"},
        {L"Common", L"Refer", L"r88"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanProfile();
        WriteSetting(L"RunCount", L"5");
        WriteSetting(L"GameLoginUrl", SiteUrl(L"/game/index.php?lockcase=") + std::wstring(c.name, c.name + strlen(c.name)));
        for (auto& k : kept) WriteIni(SettingsFile(), k[0], k[1], k[2]);
        const size_t logStart = SiteLog().size();

        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!c.owner.empty()) {
            ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(c.owner.c_str(), SDDL_REVISION_1, &sd, nullptr));
        }
        SECURITY_ATTRIBUTES sa = {sizeof(sa), sd, FALSE};
        HANDLE squatter = ::CreateMutexW(sd ? &sa : nullptr, TRUE, c.mutexName.c_str());
        ::LocalFree(sd);
        ASSERT_NE(squatter, nullptr) << ::GetLastError();

        const DWORD start = ::GetTickCount();
        StartLauncher();
        const POINT centred = LoginCentred();
        HWND login = nullptr;
        EXPECT_TRUE(WaitUntil(
            [&] {
                for (const driver::WindowInfo& w : Windows())
                    if (w.visible && w.rect.left == centred.x && w.rect.top == centred.y) login = w.hwnd;
                return login != nullptr;
            },
            3000))
            << "no login window in view within 3 s";
        const DWORD shown = ::GetTickCount() - start;
        // The settings were read: the configured login page was asked for.
        EXPECT_TRUE(WaitUntil([&] { return SiteRequestsSince(logStart, "lockcase=") > 0; }, kTimeout));
        if (c.logged) {
            EXPECT_TRUE(WaitUntil([&] { return LogLinesWith(c.logged) > 0; }, 1000)) << "shown after " << shown << " ms";
            EXPECT_EQ(LogLinesWith(c.logged), 1);
        }
        EXPECT_EQ(LogLinesWith("the settings lock is held"), c.heldLines);
        std::string log = ReadFileBytes(DataFolder() + L"Tarnlet.log");
        std::smatch waited;
        if (std::regex_search(log, waited, std::regex("waited ([0-9]+) ms"))) {
            EXPECT_LE(std::stoi(waited[1].str()), 1000) << log;
        }

        ::ReleaseMutex(squatter);
        if (login) driver::Post(login, WM_CLOSE);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
        ::CloseHandle(squatter);
        EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), c.runCountAfter)
            << ReadFileBytes(DataFolder() + L"Tarnlet.log");
        for (auto& k : kept) EXPECT_EQ(ReadIni(SettingsFile(), k[0], k[1]), k[2]) << Narrow(k[1]);
    }
}

// Points the user's roaming application-data folder elsewhere while it lives, and back.
class AppDataElsewhere {
public:
    explicit AppDataElsewhere(const std::wstring& folder) {
        const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &m_key) != ERROR_SUCCESS) return;
        wchar_t old[MAX_PATH] = {};
        DWORD size = sizeof(old) - sizeof(wchar_t);
        DWORD type = 0;
        m_had = ::RegQueryValueExW(m_key, L"AppData", nullptr, &type, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS;
        m_old = old;
        m_type = type;
        m_set = Set(folder, REG_EXPAND_SZ);
    }
    ~AppDataElsewhere() {
        if (!m_key) return;
        if (m_had)
            Set(m_old, m_type);
        else
            ::RegDeleteValueW(m_key, L"AppData");
        ::RegCloseKey(m_key);
    }
    AppDataElsewhere(const AppDataElsewhere&) = delete;
    AppDataElsewhere& operator=(const AppDataElsewhere&) = delete;
    bool Done() const { return m_set; }

private:
    bool Set(const std::wstring& value, DWORD type) {
        return ::RegSetValueExW(m_key, L"AppData", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    HKEY m_key = nullptr;
    bool m_had = false, m_set = false;
    std::wstring m_old;
    DWORD m_type = REG_EXPAND_SZ;
};

// A roaming profile on a long path (here the application-data folder is 250
// characters, so the settings file's path is 272, beyond what the profile functions
// take): a start reads the settings there, counts on from them and keeps every key.
TEST_F(LauncherTest, LongProfilePathKeepsEverySetting) {
    std::wstring appData = AppDataFolder() + L"long";
    ASSERT_TRUE(::CreateDirectoryW(appData.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    while (appData.size() < 250) {
        appData += L"\\" + std::wstring(std::min<size_t>(60, 249 - appData.size()), L'p');
        ASSERT_TRUE(::CreateDirectoryW(appData.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    }
    ASSERT_EQ(appData.size(), 250u);
    const std::wstring data = L"\\\\?\\" + appData + L"\\Quovi\\orv\\";
    ::CreateDirectoryW((L"\\\\?\\" + appData + L"\\Quovi").c_str(), nullptr);
    ::CreateDirectoryW(data.c_str(), nullptr);
    const std::string settings =
        "[Install]\r\nGUID=0123456789ABCDEF0123456789ABCDEF\r\nInstallTime=2014-03-05 10:20:30\r\nInstallType=1\r\n"
        "[Common]\r\nRunCount=5\r\nRefer=r88\r\nUID=u77\r\nGameLoginUrl=" +
        Narrow(SiteUrl(L"/game/index.php?longprofile=1&regtimes=1")) + "\r\n";
    {
        HANDLE h = ::CreateFileW((data + L"Tarnlet.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
        DWORD written = 0;
        ::WriteFile(h, settings.data(), static_cast<DWORD>(settings.size()), &written, nullptr);
        ::CloseHandle(h);
    }
    std::string after;
    {
        AppDataElsewhere elsewhere(appData);
        ASSERT_TRUE(elsewhere.Done());
        StartLauncher();
        // In view at once with its skin; closed once its page was asked for.
        driver::WindowInfo login = WaitForLoginInView();
        EXPECT_TRUE(WaitFor([&] {
            return NewRequests("longprofile=1&version=2000&installtime=20140305") +
                       NewRequests("longprofile=1&regtimes=1") >= 1;
        }));
        driver::Post(login.hwnd, WM_CLOSE);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
        HANDLE h = ::CreateFileW((data + L"Tarnlet.ini").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
        char buffer[4096];
        DWORD n = 0;
        while (::ReadFile(h, buffer, sizeof(buffer), &n, nullptr) && n) after.append(buffer, n);
        ::CloseHandle(h);
    }
    // A later run: the configured page without the first-run marker.
    EXPECT_EQ(NewRequests("longprofile=1&version=2000&installtime=20140305"), 1);
    EXPECT_EQ(NewRequests("longprofile=1&regtimes=1"), 0);
    std::string expected = settings;
    expected.replace(expected.find("RunCount=5"), 10, "RunCount=6");
    EXPECT_EQ(after, expected);
    RemoveTree(AppDataFolder() + L"long");
}

TEST_F(LauncherTest, VeryLongCommandLine) {
    std::wstring args;
    while (args.size() < 32000) args += L"/x\"y z\" \\\\ %s%n ";
    StartLauncher(args);
    driver::WindowInfo login = WaitForLogin();
    driver::Post(login.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kTimeout), 0u);
}

}  // namespace
