// The version check and the upgrade, in-process, against the test site. The
// installer is the recorder, signed into fixtures/signed.ini at build time.
#include <gtest/gtest.h>

#include <windows.h>
// After windows.h:
#include <bcrypt.h>

#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "Pump.h"
#include "app/GlobalModule.h"
#include "app/MainWindow.h"
#include "app/UpgradeFlow.h"
#include "net/Upgrade.h"
#include "state/Ini.h"
#include "state/Paths.h"
#include "state/StringUtil.h"
#include "support/CngHash.h"
#include "support/Process.h"
#include "support/Profile.h"
#include "support/Site.h"
#include "unit/Drain.h"
#include "unit/InProcessProfile.h"

using testing_support::ProgramFolder;
using testing_support::PutSiteFile;
using testing_support::RemoveSiteFile;
using testing_support::FileExists;
using testing_support::ReadFileBytes;
using testing_support::SiteRequests;
using testing_support::SiteUrl;
using testing_support::WriteFileBytes;

namespace {

const wchar_t kBoxTitle[] = L"升级提醒";

std::string Fixture(const wchar_t* name) { return ReadFileBytes(ProgramFolder() + L"\\fixtures\\" + name); }
std::string Installer() { return ReadFileBytes(ProgramFolder() + L"\\recorder.exe"); }

// Replaces the value of `key=` in INI text; an empty value removes the line.
std::string WithValue(std::string ini, const std::string& key, const std::string& value) {
    size_t at = ini.find(key + "=");
    if (at == std::string::npos) return ini;
    size_t end = ini.find("\r\n", at);
    ini.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
    if (!value.empty()) ini.insert(at, key + "=" + value + "\r\n");
    return ini;
}

HWND FindBox() { return ::FindWindowW(L"#32770", kBoxTitle); }

std::wstring BoxText(HWND box);

// The player at the offer's box: closes each one with OK as it comes, from a thread of
// its own, since the box holds the UI thread (this test's) until it is closed. Notes
// what each one showed.
class OfferCloser {
public:
    struct Seen {
        std::wstring text;
        HWND owner;
        bool ownerVisible;
    };
    OfferCloser() : m_thread([this] { Run(); }) {}
    ~OfferCloser() {
        ::InterlockedExchange(&m_stop, 1);
        m_thread.join();
    }
    int Count() {
        std::lock_guard<std::mutex> lock(m_lock);
        return static_cast<int>(m_seen.size());
    }
    Seen Last() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_seen.empty() ? Seen{L"", nullptr, false} : m_seen.back();
    }

private:
    void Run() {
        while (!m_stop) {
            HWND box = FindBox();
            if (box && ::IsWindowVisible(box)) {
                HWND owner = ::GetWindow(box, GW_OWNER);
                Seen seen{BoxText(box), owner, owner && ::IsWindowVisible(owner) != FALSE};
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_seen.push_back(seen);
                }
                ::PostMessageW(box, WM_COMMAND, IDOK, 0);
                // Gone before the next one is looked for.
                testing_support::WaitUntil([&] { return !::IsWindow(box); }, 10000);
            }
            ::Sleep(5);
        }
    }

    std::mutex m_lock;
    std::vector<Seen> m_seen;
    volatile LONG m_stop = 0;
    std::thread m_thread;
};

const wchar_t kClass[] = L"QuoviTarnletUpgradeTest";

// The progress window: the shown window of the class that is not the login window.
HWND ShownProgressWindow(HWND login) {
    for (HWND w = ::FindWindowExW(nullptr, nullptr, kClass, nullptr); w; w = ::FindWindowExW(nullptr, w, kClass, nullptr))
        if (w != login && ::IsWindowVisible(w)) return w;
    return nullptr;
}

std::wstring WindowText(HWND w) {
    wchar_t text[512] = {};
    ::GetWindowTextW(w, text, 512);
    return text;
}

std::wstring BoxText(HWND box) {
    wchar_t text[256] = {};
    ::GetDlgItemTextW(box, 0xFFFF, text, 256);  // a message box's text control
    return text;
}

class UpgradeTest : public InProcessProfileTest {
protected:
    void SetUp() override {
        InProcessProfileTest::SetUp();
        g_pGlobalModule->m_upgrade.ResetVersionCheckForTesting();
        g_pGlobalModule->m_strLatestVersion.clear();
        g_pGlobalModule->m_strVersionCheckUrl = SiteUrl(L"/Quovi/orv/official/app.ini");
        // The delay leaves time to see the login window hidden before it closes.
        g_pGlobalModule->m_strVersionDownloadUrl = SiteUrl(L"/Quovi/orv/official/Setup_Quoviorv.exe?delay=800");
        CGlobalModule& m = *g_pGlobalModule;
        m.m_hInstance = ::GetModuleHandleW(nullptr);
        wcscpy_s(m.m_szWindowClass, kClass);
        wcscpy_s(m.m_szTitle, L"QuoviOrvane");
        RegisterMainWindowClass(m.m_hInstance);
        ASSERT_TRUE(g_pGlobalModule->m_formLogin.CreateHidden());
        m_login = g_pGlobalModule->m_formLogin.GetHwnd();
        ::ShowWindow(m_login, SW_SHOWNA);
        CountFrom({"/Quovi/orv/official/app.ini", "Setup_Quoviorv.exe", "/status/500"});
    }
    void TearDown() override {
        if (::IsWindow(m_login)) ::DestroyWindow(m_login);
        PumpOnce();
        InProcessProfileTest::TearDown();
    }

    // Runs the check of a saved version file on a thread of its own, as a worker
    // would, and hands its decision to the flow as the upgrade does; true when a box
    // was offered (it is closed again).
    bool OffersUpgrade(const std::string& ini) {
        std::wstring file = EnsureUpgradeFolder() + L"checked.ini";
        WriteFileBytes(file, ini);
        const int before = m_closer.Count();
        volatile LONG done = 0;
        std::thread worker([&] {
            OnVersionDecided(CheckVersionFile(file));
            ::InterlockedExchange(&done, 1);
        });
        PumpUntil([&] { return done != 0; }, 10000);
        worker.join();
        PumpOnce();  // what the check posted to the login window
        m_offers = m_closer.Count();
        return m_offers > before;
    }
    // Pumps until the next offer's box has come and been closed with OK.
    bool OfferAccepted(DWORD ms) {
        const int before = m_offers;
        if (!PumpUntil([&] { return m_closer.Count() > before; }, ms)) return false;
        m_offers = m_closer.Count();
        return true;
    }

    // The failure in the progress window, whose button brings the login window back;
    // the launcher keeps running.
    void ExpectFailureShownThenBack(const std::wstring& text) {
        HWND progress = nullptr;
        ASSERT_TRUE(PumpUntil([&] {
            progress = ShownProgressWindow(m_login);
            return progress && WindowText(progress) == text;
        }, 15000)) << (progress ? testing::PrintToString(WindowText(progress)) : "no progress window");
        EXPECT_FALSE(::IsWindowVisible(m_login));
        ::PostMessageW(progress, WM_LBUTTONUP, 0, MAKELPARAM(210, 166));
        ASSERT_TRUE(PumpUntil([&] { return !::IsWindowVisible(progress) && ::IsWindowVisible(m_login); }));
        Pump(300);
        EXPECT_TRUE(::IsWindow(m_login));
    }

    // Requests since the test began: the site's log spans the whole run.
    int NewRequests(const std::string& text) { return SiteRequests(text) - m_before[text]; }
    void CountFrom(std::initializer_list<std::string> texts) {
        for (const std::string& t : texts) m_before[t] = SiteRequests(t);
    }

    HWND m_login = nullptr;
    std::map<std::string, int> m_before;
    OfferCloser m_closer;
    int m_offers = 0;  // the boxes OfferAccepted has seen
};

// The installer the fixtures' version files name: its SHA-256, computed here.
std::wstring Sha256Hex(const std::string& bytes);

TEST_F(UpgradeTest, SignedVersionRunsTheWholeUpgrade) {
    PutSiteFile(L"app.ini", Fixture(L"signed.ini"));
    PutSiteFile(L"Setup_Quoviorv.exe", Installer());
    StartVersionCheck();
    StartVersionCheck();  // once per process

    ASSERT_TRUE(OfferAccepted(15000));
    const OfferCloser::Seen box = m_closer.Last();
    EXPECT_EQ(box.text, L"检测到最新版本[2.0.0.1]，确认更新！");
    EXPECT_EQ(box.owner, m_login);
    EXPECT_EQ(g_pGlobalModule->m_strLatestVersion, L"2.0.0.1");
    EXPECT_TRUE(box.ownerVisible);

    // Hidden while the installer downloads, the progress window in its place; then
    // both close.
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(m_login) || !::IsWindowVisible(m_login); }));
    EXPECT_TRUE(::IsWindow(m_login));
    HWND progress = ShownProgressWindow(m_login);
    ASSERT_TRUE(progress);
    EXPECT_EQ(WindowText(progress).rfind(L"正在下载新版本 2.0.0.1 已完成 ", 0), 0u) << testing::PrintToString(WindowText(progress));
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(m_login); }, 15000));
    EXPECT_FALSE(::IsWindow(progress));

    std::wstring record = GetUpgraderPath() + L".log";
    ASSERT_TRUE(testing_support::WaitUntil([&] { return FileExists(record); }, 10000));
    // Its command line is its own quoted path, as argv[0].
    const std::wstring path = GetUpgraderPath();
    EXPECT_EQ(ReadFileBytes(record), "\"" + std::string(path.begin(), path.end()) + "\"\n");
    EXPECT_TRUE(ReadFileBytes(GetUpgraderPath()) == Installer());
    EXPECT_EQ(GetIniString(L"version", L"lastUpgradeVer", L"", GetLastUpgradeIniPath()), L"2.0.0.1");
    EXPECT_EQ(GetIniString(L"version", L"lastUpgradeAttempts", L"", GetLastUpgradeIniPath()), L"1");
    EXPECT_EQ(NewRequests("/Quovi/orv/official/app.ini"), 1);
    EXPECT_EQ(NewRequests("Setup_Quoviorv.exe"), 1);
}

// The worker's progress reaches the window only through the UI thread's messages:
// while that thread pumps nothing, the window stays at 0 % however far the download
// has got; once it pumps, the percent follows.
TEST_F(UpgradeTest, ProgressReachesTheWindowOnlyThroughTheUiThread) {
    PutSiteFile(L"app.ini", Fixture(L"signed.ini"));
    PutSiteFile(L"Setup_Quoviorv.exe", Installer());
    // The site holds the body after its first piece until the window's first percent
    // is read, however late the UI thread gets there.
    PutSiteFile(L"Setup_Quoviorv.exe.hold", "");
    g_pGlobalModule->m_strVersionDownloadUrl =
        SiteUrl(L"/Quovi/orv/official/Setup_Quoviorv.exe?chunk=16384&gap=40&hold=16384");
    StartVersionCheck();
    ASSERT_TRUE(OfferAccepted(15000));
    HWND progress = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (progress = ShownProgressWindow(m_login)) != nullptr; }));
    const std::wstring prefix = L"正在下载新版本 2.0.0.1 已完成 ";
    auto percent = [&] {
        std::wstring text = WindowText(progress);
        return text.rfind(prefix, 0) == 0 ? std::stoi(text.substr(prefix.size())) : -1;
    };
    const int before = percent();
    ASSERT_GE(before, 0);
    ASSERT_LT(before, 20);
    RemoveSiteFile(L"Setup_Quoviorv.exe.hold");

    const size_t size = Installer().size();
    // Read without opening it: the worker writes it without read sharing.
    auto written = [] {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        return ::GetFileAttributesExW(GetUpgraderPath().c_str(), GetFileExInfoStandard, &data) ? data.nFileSizeLow : 0;
    };
    ASSERT_TRUE(testing_support::WaitUntil([&] { return written() > size / 2; }, 15000));
    EXPECT_EQ(percent(), before);
    EXPECT_TRUE(PumpUntil([&] { return percent() >= 50; }));
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(m_login); }, 20000));
}

TEST_F(UpgradeTest, InstallerThatIsNotTheSignedOneIsDeletedNotStartedAndShown) {
    PutSiteFile(L"app.ini", Fixture(L"signed.ini"));
    PutSiteFile(L"Setup_Quoviorv.exe", Installer() + "x");
    StartVersionCheck();
    ASSERT_TRUE(OfferAccepted(15000));
    // The progress window says so and leads back to the login window.
    ExpectFailureShownThenBack(L"新版本 2.0.0.1 下载失败 下载的文件校验失败，已删除，请稍后再试。");
    EXPECT_EQ(NewRequests("Setup_Quoviorv.exe"), 1);
    // Nothing was started: a started installer would be running now or would have
    // written its record before it ended.
    EXPECT_TRUE(testing_support::WaitUntil([] { return !testing_support::ProcessRunning(L"QuoviTarnletUpgrade.exe"); },
                                           10000));
    EXPECT_FALSE(FileExists(GetUpgraderPath()));
    EXPECT_FALSE(FileExists(GetUpgraderPath() + L".log"));
    EXPECT_EQ(GetIniString(L"version", L"lastUpgradeVer", L"-", GetLastUpgradeIniPath()), L"-");
}

// A signed file that is not a program: CreateProcessW refuses it. The progress window
// says so and leads back; nothing is remembered, so the next start offers it again.
TEST_F(UpgradeTest, InstallerThatCannotStartIsShownAndNotRemembered) {
    PutSiteFile(L"app.ini", Fixture(L"signed-nonprogram.ini"));
    PutSiteFile(L"Setup_Quoviorv.exe", Fixture(L"not-a-program.exe"));
    StartVersionCheck();
    ASSERT_TRUE(OfferAccepted(15000));
    ExpectFailureShownThenBack(L"新版本 2.0.0.1 安装失败 安装程序无法启动，已删除，请稍后再试。");
    EXPECT_EQ(NewRequests("Setup_Quoviorv.exe"), 1);
    EXPECT_FALSE(FileExists(GetUpgraderPath()));
    EXPECT_EQ(GetIniString(L"version", L"lastUpgradeVer", L"-", GetLastUpgradeIniPath()), L"-");
    EXPECT_TRUE(OffersUpgrade(Fixture(L"signed-nonprogram.ini")));
}

// The installer started but the launcher is still below its version at the next
// start: offered again, three starts of the installer in all, each one counted.
TEST_F(UpgradeTest, UpgradeThatDidNotTakeIsOfferedAgainThreeTimesInAll) {
    // The accepted offers' own downloads fail and change nothing here.
    g_pGlobalModule->m_strVersionDownloadUrl = SiteUrl(L"/status/404");
    const std::wstring ini = GetLastUpgradeIniPath();
    // The offer of `versionFile` taken, and its installer started as its download would
    // have saved it.
    auto offerAndStart = [&](const wchar_t* versionFile, const wchar_t* version) {
        ASSERT_TRUE(OffersUpgrade(Fixture(versionFile)));
        ASSERT_TRUE(DrainDownloader(*g_pGlobalModule->m_pDownloader));
        WriteFileBytes(GetUpgraderPath(), Installer());
        EXPECT_TRUE(LaunchUpgrader(GetUpgraderPath(), {version, Sha256Hex(Installer())}));
    };
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        offerAndStart(L"signed.ini", L"2.0.0.1");
        EXPECT_EQ(GetIniString(L"version", L"lastUpgradeVer", L"", ini), L"2.0.0.1");
        EXPECT_EQ(GetIniString(L"version", L"lastUpgradeAttempts", L"", ini), std::to_wstring(attempt));
    }
    EXPECT_FALSE(OffersUpgrade(Fixture(L"signed.ini")));
    EXPECT_EQ(GetIniString(L"version", L"lastUpgradeAttempts", L"", ini), L"3");
    // A newer version is offered afresh, and its first start counts as one.
    offerAndStart(L"signed-2002.ini", L"2.0.0.2");
    EXPECT_EQ(GetIniString(L"version", L"lastUpgradeVer", L"", ini), L"2.0.0.2");
    EXPECT_EQ(GetIniString(L"version", L"lastUpgradeAttempts", L"", ini), L"1");
}

// A LastUpgrade.ini of a launcher that kept no count: its version counts as started once.
TEST_F(UpgradeTest, RememberedVersionWithoutACountIsOfferedAgain) {
    SetIniString(L"version", L"lastUpgradeVer", L"2.0.0.1", GetLastUpgradeIniPath());
    EXPECT_TRUE(OffersUpgrade(Fixture(L"signed.ini")));
}

// A check that offers nothing deletes what a killed run left of an installer
// download; the version file's own failure offers nothing too.
TEST_F(UpgradeTest, CheckThatOffersNothingDeletesALeftoverInstaller) {
    const std::string signedIni = Fixture(L"signed.ini");
    const std::string cases[] = {
        WithValue(signedIni, "currentversion", "2.0.0.0"),  // not newer (and not signed)
        Fixture(L"other-key.ini"),
        Fixture(L"signed-20010.ini"),
        "[version]\r\ncurrentversion=v2\r\n",
        "",
    };
    int i = 0;
    for (const std::string& ini : cases) {
        SCOPED_TRACE(i++);
        ASSERT_TRUE(CreateFolderPath(EnsureUpgradeFolder().c_str()));
        WriteFileBytes(GetUpgraderPath(), Installer().substr(0, 5000));
        EXPECT_FALSE(OffersUpgrade(ini));
        EXPECT_FALSE(FileExists(GetUpgraderPath()));
    }
    WriteFileBytes(GetUpgraderPath(), Installer());
    g_pGlobalModule->m_strVersionCheckUrl = SiteUrl(L"/status/500");
    StartVersionCheck();
    EXPECT_TRUE(PumpUntil([&] { return !FileExists(GetUpgraderPath()); }));
}

std::wstring Sha256Hex(const std::string& bytes) {
    std::string hex = testing_support::CngHashHex(BCRYPT_SHA256_ALGORITHM, bytes);
    return std::wstring(hex.begin(), hex.end());
}

// Whether this process has a handle open on `path` (the launcher's code runs here).
bool HoldsHandleOn(const std::wstring& path) {
    for (ULONG_PTR value = 4; value < 8192; value += 4) {
        wchar_t name[MAX_PATH + 8] = {};
        HANDLE h = reinterpret_cast<HANDLE>(value);
        if (::GetFileType(h) != FILE_TYPE_DISK) continue;
        DWORD n = ::GetFinalPathNameByHandleW(h, name, MAX_PATH + 8, VOLUME_NAME_DOS);
        if (n == 0 || n >= MAX_PATH + 8) continue;
        std::wstring found(name);
        if (found.size() >= path.size() && ::_wcsicmp(found.c_str() + found.size() - path.size() + 2, path.c_str() + 2) == 0)
            return true;
    }
    return false;
}

// Another process tries to swap or delete the installer while the launcher checks
// and starts it: both fail, and the installer that runs is the one that was checked.
TEST_F(UpgradeTest, InstallerCannotBeSwappedBetweenItsCheckAndItsStart) {
    const std::wstring target = GetUpgraderPath();
    ASSERT_TRUE(CreateFolderPath(EnsureUpgradeFolder().c_str()));
    // Long enough to hash that the other process acts while the file is held.
    std::string installer = Installer();
    installer.append(64 << 20, '\0');
    WriteFileBytes(target, installer);
    const std::wstring replacement = EnsureUpgradeFolder() + L"replacement.exe";
    WriteFileBytes(replacement, "not the checked installer");
    const InstallerOrder order = {L"2.0.0.1", Sha256Hex(installer)};
    ASSERT_EQ(order.sha256.size(), 64u);

    const std::wstring eventName = L"TarnletSwap-" + NewGuidString();
    HANDLE go = ::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    ASSERT_TRUE(go);
    testing_support::ChildProcess swapper;
    ASSERT_TRUE(swapper.Start(ProgramFolder() + L"tdriver.exe",
                              L"swap " + eventName + L" \"" + target + L"\" \"" + replacement + L"\""));

    volatile LONG launched = -1;
    std::thread worker([&] { ::InterlockedExchange(&launched, LaunchUpgrader(target, order) ? 1 : 0); });
    bool held = testing_support::WaitUntil([&] { return HoldsHandleOn(target) || launched != -1; }, 20000) &&
                launched == -1;
    ::SetEvent(go);
    DWORD swapped = swapper.Wait(20000);
    worker.join();
    ::CloseHandle(go);

    EXPECT_TRUE(held) << "the launcher did not hold the installer while checking it";
    EXPECT_EQ(swapped, 0u) << "1: replaced, 2: deleted, 3: both";
    EXPECT_EQ(launched, 1);
    const std::wstring record = target + L".log";
    EXPECT_TRUE(testing_support::WaitUntil([&] { return FileExists(record); }, 10000));
    EXPECT_TRUE(ReadFileBytes(target) == installer);
    EXPECT_TRUE(FileExists(replacement));
    ::DeleteFileW(replacement.c_str());
}

TEST_F(UpgradeTest, FailedInstallerDownloadIsShownWithoutRemembering) {
    PutSiteFile(L"app.ini", Fixture(L"signed.ini"));
    g_pGlobalModule->m_strVersionDownloadUrl = SiteUrl(L"/status/404");
    StartVersionCheck();
    ASSERT_TRUE(OfferAccepted(15000));
    ExpectFailureShownThenBack(L"新版本 2.0.0.1 下载失败 下载服务器出错，请稍后再试。");
    EXPECT_FALSE(FileExists(GetUpgraderPath()));
    EXPECT_EQ(GetIniString(L"version", L"lastUpgradeVer", L"-", GetLastUpgradeIniPath()), L"-");
}

TEST_F(UpgradeTest, OnlyTheMakersSignatureOverTheseValuesOffersTheUpgrade) {
    const std::string signedIni = Fixture(L"signed.ini");
    ASSERT_FALSE(signedIni.empty());
    // The installer download that the valid case queues is held until the table is
    // through, so the login window stays however long the cases take.
    PutSiteFile(L"Setup_Quoviorv.exe.reply", "stall 120");
    struct Case {
        const char* what;
        std::string ini;
        bool offered;
    } cases[] = {
        {"valid", signedIni, true},
        {"version changed", WithValue(signedIni, "currentversion", "2.0.0.2"), false},
        {"range changed", WithValue(signedIni, "upgraderange", "2000"), false},
        {"hash changed", WithValue(signedIni, "installersha256", std::string(64, 'a')), false},
        {"no hash", WithValue(signedIni, "installersha256", ""), false},
        {"no signature", WithValue(signedIni, "signature", ""), false},
        {"signature not base64", WithValue(signedIni, "signature", "%%%not base64%%%"), false},
        {"signature not DER", WithValue(signedIni, "signature", "AAECAwQFBgcICQ=="), false},
        {"another key", Fixture(L"other-key.ini"), false},
        {"not due: same version as this launcher",
         "[version]\r\ncurrentversion=2.0.0.0\r\nupgraderange=\r\ninstallersha256=" + std::string(64, 'a') +
             "\r\nsignature=AAAA\r\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OffersUpgrade(c.ini), c.offered);
        EXPECT_TRUE(::IsWindowVisible(m_login) != c.offered);
        ::ShowWindow(m_login, SW_SHOWNA);
    }
    // The valid case queued the installer; the others queued nothing more.
    ASSERT_TRUE(PumpUntil([&] { return NewRequests("Setup_Quoviorv.exe") == 1; }));
    ASSERT_TRUE(::IsWindow(m_login));
    // Released, the download fails (the progress window says so); then everything
    // queued has ended.
    RemoveSiteFile(L"Setup_Quoviorv.exe.reply");
    ASSERT_TRUE(DrainDownloader(*g_pGlobalModule->m_pDownloader));
    EXPECT_EQ(NewRequests("Setup_Quoviorv.exe"), 1);
}

TEST_F(UpgradeTest, MalformedVersionFilesOfferNothing) {
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i * 37);
    std::string huge = "[version]\r\ncurrentversion=" + std::string(1 << 20, '9') + "\r\n";
    const std::string cases[] = {
        "",
        binary,
        huge,
        "currentversion=2.0.0.1\r\n",
        "[other]\r\ncurrentversion=2.0.0.1\r\n",
        "[version]\r\ncurrentversion=v2.0.0.1\r\n",
        "[version]\r\ncurrentversion=2.0.0.1\r\nupgraderange=" + std::string(400, '1') + "\r\n",
        "[version]\r\ncurrentversion=2.0.0.1\r\nupgraderange=abc-def\r\n",
        "[version]\r\ncurrentversion=2.0.0.1\r\nsignature=" + std::string(5000, 'A') + "\r\n",
    };
    int i = 0;
    for (const std::string& ini : cases) {
        SCOPED_TRACE(i++);
        EXPECT_FALSE(OffersUpgrade(ini));
    }
    ASSERT_TRUE(DrainDownloader(*g_pGlobalModule->m_pDownloader));
    EXPECT_EQ(NewRequests("Setup_Quoviorv.exe"), 0);
}

TEST_F(UpgradeTest, RememberedVersionIsNotOfferedAgain) {
    SetIniString(L"version", L"lastUpgradeVer", L"2.0.0.1", GetLastUpgradeIniPath());
    SetIniString(L"version", L"lastUpgradeAttempts", L"3", GetLastUpgradeIniPath());
    EXPECT_FALSE(OffersUpgrade(Fixture(L"signed.ini")));
    SetIniString(L"version", L"lastUpgradeVer", L"2.0.0.2", GetLastUpgradeIniPath());
    EXPECT_FALSE(OffersUpgrade(Fixture(L"signed.ini")));
    SetIniString(L"version", L"lastUpgradeVer", L"2.0.0.0", GetLastUpgradeIniPath());
    EXPECT_TRUE(OffersUpgrade(Fixture(L"signed.ini")));
}

// A network attacker replays the older signed 2.0.0.1 after the signed 2.0.0.2 has
// been seen (and not installed): it is refused.
TEST_F(UpgradeTest, ReplayOfAnOlderSignedVersionIsRefused) {
    g_pGlobalModule->m_strVersionDownloadUrl = SiteUrl(L"/status/404");
    const std::wstring ini = GetLastUpgradeIniPath();
    EXPECT_TRUE(OffersUpgrade(Fixture(L"signed-2002.ini")));
    // Its download fails; an upgrade still under way would take no second offer.
    ExpectFailureShownThenBack(L"新版本 2.0.0.2 下载失败 下载服务器出错，请稍后再试。");
    EXPECT_EQ(GetIniString(L"version", L"highestSignedVer", L"-", ini), L"2.0.0.2");
    EXPECT_FALSE(OffersUpgrade(Fixture(L"signed.ini")));
    EXPECT_EQ(GetIniString(L"version", L"highestSignedVer", L"-", ini), L"2.0.0.2");
    EXPECT_EQ(GetIniString(L"version", L"lastUpgradeVer", L"-", ini), L"-");
    // The newer one itself is still offered.
    EXPECT_TRUE(OffersUpgrade(Fixture(L"signed-2002.ini")));
}

// A signed 2.0.0.10 is not offered and not remembered; one remembered by an older
// launcher holds back no real version.
TEST_F(UpgradeTest, MultiDigitVersionIsRefusedAndHoldsNothingBack) {
    g_pGlobalModule->m_strVersionDownloadUrl = SiteUrl(L"/status/404");
    const std::wstring ini = GetLastUpgradeIniPath();
    EXPECT_FALSE(OffersUpgrade(Fixture(L"signed-20010.ini")));
    EXPECT_EQ(GetIniString(L"version", L"highestSignedVer", L"-", ini), L"-");
    SetIniString(L"version", L"highestSignedVer", L"2.0.0.10", ini);
    SetIniString(L"version", L"lastUpgradeVer", L"2.0.0.10", ini);
    EXPECT_TRUE(OffersUpgrade(Fixture(L"signed.ini")));
    EXPECT_EQ(GetIniString(L"version", L"highestSignedVer", L"-", ini), L"2.0.0.1");
}

TEST_F(UpgradeTest, UnsignedOrBadlySignedFilesNeverRaiseTheRememberedVersion) {
    g_pGlobalModule->m_strVersionDownloadUrl = SiteUrl(L"/status/404");
    const std::wstring ini = GetLastUpgradeIniPath();
    const std::string newer = Fixture(L"signed-2002.ini");
    const std::string raised[] = {
        WithValue(newer, "signature", ""),
        WithValue(newer, "currentversion", "2.0.0.9"),
        WithValue(newer, "signature", "AAECAwQFBgcICQ=="),
        Fixture(L"other-key.ini"),
        "[version]\r\ncurrentversion=2.0.0.9\r\n",
    };
    int i = 0;
    for (const std::string& file : raised) {
        SCOPED_TRACE(i++);
        EXPECT_FALSE(OffersUpgrade(file));
        EXPECT_EQ(GetIniString(L"version", L"highestSignedVer", L"-", ini), L"-");
    }
    // So the signed 2.0.0.1 is still offered.
    EXPECT_TRUE(OffersUpgrade(Fixture(L"signed.ini")));
    EXPECT_EQ(GetIniString(L"version", L"highestSignedVer", L"-", ini), L"2.0.0.1");
}

// The version file may be 64 KB (65536 bytes): a signed one padded to the limit is
// offered, the same padded one byte further is not even saved.
TEST_F(UpgradeTest, VersionFileOverItsLimitIsNeitherSavedNorRead) {
    struct Case {
        size_t size;
        bool offered;
    } cases[] = {{65536, true}, {65537, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        g_pGlobalModule->m_upgrade.ResetVersionCheckForTesting();
        std::string ini = Fixture(L"signed.ini") + "\r\n[padding]\r\n";
        ASSERT_LT(ini.size() + 4, c.size);
        while (ini.size() + 105 <= c.size) ini += ";" + std::string(99, 'x') + "\r\n";
        ini += ";" + std::string(c.size - ini.size() - 3, 'x') + "\r\n";
        ASSERT_EQ(ini.size(), c.size);
        PutSiteFile(L"app.ini", ini);
        g_pGlobalModule->m_strVersionDownloadUrl = SiteUrl(L"/status/404");
        const int offers = m_closer.Count();
        StartVersionCheck();
        if (c.offered) {
            ASSERT_TRUE(OfferAccepted(15000));
            ExpectFailureShownThenBack(L"新版本 2.0.0.1 下载失败 下载服务器出错，请稍后再试。");
            EXPECT_EQ(ReadFileBytes(EnsureUpgradeFolder() + L"app.ini").size(), c.size);
        } else {
            ASSERT_TRUE(DrainDownloader(*g_pGlobalModule->m_pDownloader));
            EXPECT_EQ(m_closer.Count(), offers);
            EXPECT_FALSE(FileExists(EnsureUpgradeFolder() + L"app.ini"));
        }
    }
}

// The installer may be 256 MB (268435456 bytes): one that announces more fails at
// once, before any of it is written, and says why; one within the limit is read.
TEST_F(UpgradeTest, InstallerOverItsLimitFailsBeforeItIsWritten) {
    struct Case {
        const wchar_t* announce;
        const wchar_t* shown;
    } cases[] = {
        {L"268435457", L"新版本 2.0.0.1 下载失败 下载的文件大小不对，已删除，请稍后再试。"},
        // Within the limit: read, and cut short by the site.
        {L"268435456", L"新版本 2.0.0.1 下载失败 下载中断了，请检查网络后再试。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.announce)));
        g_pGlobalModule->m_upgrade.ResetVersionCheckForTesting();
        if (!::IsWindow(m_login)) {
            ASSERT_TRUE(g_pGlobalModule->m_formLogin.CreateHidden());
            m_login = g_pGlobalModule->m_formLogin.GetHwnd();
        }
        ::ShowWindow(m_login, SW_SHOWNA);
        PutSiteFile(L"app.ini", Fixture(L"signed.ini"));
        g_pGlobalModule->m_strVersionDownloadUrl = SiteUrl(std::wstring(L"/short?send=10&announce=") + c.announce);
        StartVersionCheck();
        ASSERT_TRUE(OfferAccepted(15000));
        ExpectFailureShownThenBack(c.shown);
        EXPECT_FALSE(FileExists(GetUpgraderPath()));
        EXPECT_EQ(GetIniString(L"version", L"lastUpgradeVer", L"-", GetLastUpgradeIniPath()), L"-");
    }
}

TEST_F(UpgradeTest, UnreachableVersionFileDoesNothing) {
    g_pGlobalModule->m_strVersionCheckUrl = SiteUrl(L"/status/500");
    StartVersionCheck();
    ASSERT_TRUE(PumpUntil([&] { return NewRequests("/status/500") >= 1; }));
    // The completion has run once the worker has ended what came before, and what it
    // posted once the drain's pumping is over.
    EXPECT_TRUE(DrainDownloader(*g_pGlobalModule->m_pDownloader));
    PumpOnce();
    EXPECT_EQ(m_closer.Count(), 0);
    EXPECT_TRUE(::IsWindowVisible(m_login));
    EXPECT_FALSE(FileExists(EnsureUpgradeFolder() + L"500"));
}

}  // namespace

// An attempt that cannot be saved would not count against the limit of three: the
// installer is not started, and the progress window says why and leads back.
TEST_F(UpgradeTest, AttemptThatCannotBeSavedStartsNoInstaller) {
    PutSiteFile(L"app.ini", Fixture(L"signed.ini"));
    PutSiteFile(L"Setup_Quoviorv.exe", Installer());
    // A folder where the record goes: nothing can be written there.
    ASSERT_TRUE(::CreateDirectoryW(GetLastUpgradeIniPath().c_str(), nullptr));
    StartVersionCheck();
    ASSERT_TRUE(OfferAccepted(15000));
    ExpectFailureShownThenBack(L"新版本 2.0.0.1 安装失败 无法记下这次升级，安装没有开始，请检查磁盘。");
    EXPECT_EQ(NewRequests("Setup_Quoviorv.exe"), 1);
    EXPECT_TRUE(testing_support::WaitUntil([] { return !testing_support::ProcessRunning(L"QuoviTarnletUpgrade.exe"); },
                                           10000));
    EXPECT_FALSE(FileExists(GetUpgraderPath() + L".log"));
    EXPECT_FALSE(FileExists(GetUpgraderPath()));
    ::RemoveDirectoryW(GetLastUpgradeIniPath().c_str());
}

// The highest signed version is kept in the settings file too: with the upgrade
// record unwritable, or its folder deleted (as the uninstaller does), an older signed
// version is still refused once a newer one was seen.
TEST_F(UpgradeTest, OlderSignedVersionIsRefusedWithoutTheUpgradeRecord) {
    g_pGlobalModule->m_strVersionDownloadUrl = SiteUrl(L"/status/404");
    const std::wstring ini = GetLastUpgradeIniPath();
    ASSERT_TRUE(::CreateDirectoryW(ini.c_str(), nullptr));
    EXPECT_TRUE(OffersUpgrade(Fixture(L"signed-2002.ini")));
    ASSERT_TRUE(DrainDownloader(*g_pGlobalModule->m_pDownloader));
    EXPECT_FALSE(OffersUpgrade(Fixture(L"signed.ini")));
    ::RemoveDirectoryW(ini.c_str());
    // The whole upgrade folder gone.
    testing_support::RemoveTree(GetDataFolder() + L"Upgrade");
    EXPECT_FALSE(OffersUpgrade(Fixture(L"signed.ini")));
    EXPECT_TRUE(OffersUpgrade(Fixture(L"signed-2002.ini")));
}

// Three starts of the installer for 2.0.0.1 that never took: the next check offers
// nothing more but tells the player, once, where to get it; a click on that text opens
// the official site in the browser.
TEST_F(UpgradeTest, AfterTheLastFailedAttemptTheOfficialSiteIsOfferedOnce) {
    g_pGlobalModule->m_strVersionDownloadUrl = SiteUrl(L"/status/404");
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(OffersUpgrade(Fixture(L"signed.ini")));
        ASSERT_TRUE(DrainDownloader(*g_pGlobalModule->m_pDownloader));
        PumpUntil([&] { return ShownProgressWindow(m_login) != nullptr; }, 5000);
        WriteFileBytes(GetUpgraderPath(), Installer());
        ASSERT_TRUE(LaunchUpgrader(GetUpgraderPath(), {L"2.0.0.1", Sha256Hex(Installer())}));
    }

    // The browser: Internet Explorer's registration names a recorder.
    const std::wstring browser = EnsureUpgradeFolder() + L"browser\\iexplore.exe";
    ASSERT_TRUE(CreateFolderPath((EnsureUpgradeFolder() + L"browser\\").c_str()));
    ASSERT_TRUE(::CopyFileW((ProgramFolder() + L"\\recorder.exe").c_str(), browser.c_str(), FALSE));
    const wchar_t kAppPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
    wchar_t saved[MAX_PATH] = {};
    DWORD savedSize = sizeof(saved);
    bool hadValue = ::RegGetValueW(HKEY_LOCAL_MACHINE, kAppPath, nullptr, RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr, saved,
                                   &savedSize) == ERROR_SUCCESS;
    ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kAppPath, nullptr, REG_SZ, browser.c_str(),
                                static_cast<DWORD>((browser.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);

    EXPECT_FALSE(OffersUpgrade(Fixture(L"signed.ini")));
    HWND progress = nullptr;
    const std::wstring told = L"新版本 2.0.0.1 没能自动安装 请到官网下载新版本：点这里打开官网";
    EXPECT_TRUE(PumpUntil([&] {
        progress = ShownProgressWindow(m_login);
        return progress && WindowText(progress) == told;
    }, 5000)) << (progress ? testing::PrintToString(WindowText(progress)) : "no window");
    if (progress) {
        ::PostMessageW(progress, WM_LBUTTONUP, 0, MAKELPARAM(200, 118));  // the text
        EXPECT_TRUE(PumpUntil([&] { return ReadFileBytes(browser + L".log").find("http://127.0.0.1:8731/") != std::string::npos; },
                              15000))
            << ReadFileBytes(browser + L".log");
        ::PostMessageW(progress, WM_LBUTTONUP, 0, MAKELPARAM(210, 166));  // back
        EXPECT_TRUE(PumpUntil([&] { return !::IsWindowVisible(progress) && ::IsWindowVisible(m_login); }));
    }
    // Told once: the next check, which posts what it shows before it ends, shows nothing.
    EXPECT_FALSE(OffersUpgrade(Fixture(L"signed.ini")));
    PumpOnce();
    EXPECT_EQ(ShownProgressWindow(m_login), nullptr);

    if (hadValue)
        ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kAppPath, nullptr, REG_SZ, saved,
                          static_cast<DWORD>((wcslen(saved) + 1) * sizeof(wchar_t)));
    else
        ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kAppPath, nullptr);
}
