// The launcher with its data folder on a file system of its own, which
// tests/tools/on-own-disk mounts there before this program runs: SmallDisk on a
// 64 KB tmpfs that the tests fill up, ReadOnlyDisk on a read-only mount.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "E2E.h"
#include "driver/Driver.h"
#include "state/Ini.h"
#include "support/Process.h"
#include "support/Profile.h"
#include "support/Registration.h"
#include "support/Site.h"

using namespace testing_support;
using namespace e2e;

namespace {

// The names in a folder, "." and ".." left out.
std::vector<std::wstring> FolderNames(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW((folder + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = fd.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(h, &fd));
    ::FindClose(h);
    return names;
}

// The data folder is the mount point: what is in it goes, the folder stays.
void EmptyDataFolder() {
    for (const std::wstring& name : FolderNames(DataFolder())) RemoveTree(DataFolder() + name);
}

class OwnDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FolderExists(DataFolder())) << "run through tests/tools/on-own-disk";
        EmptyDataFolder();
        // Wine's own control: the login window comes into view with its network problem
        // once the page was asked for.
        ASSERT_TRUE(RestoreWebBrowserRegistration());
    }
    void TearDown() override { EmptyDataFolder(); }

    // Starts the launcher, waits for its login window in view and closes it; the
    // number of login-page requests of that run whose query holds `text`.
    int RunOnce(const std::string& text) {
        size_t logStart = SiteLog().size();
        ChildProcess launcher;
        EXPECT_TRUE(launcher.Start(LauncherPath()));
        RECT work = driver::WorkArea();
        HWND login = nullptr;
        EXPECT_TRUE(WaitUntil(
            [&] {
                for (const driver::WindowInfo& w : driver::FindWindows(kClass, launcher.Pid()))
                    if (w.visible && w.rect.left == (work.right - 1024) / 2) login = w.hwnd;
                return login != nullptr;
            },
            kTimeout));
        // In view from the start: closed once its login page was asked for.
        EXPECT_TRUE(WaitUntil([&] { return SiteRequestsSince(logStart, "\"query\": \"uid=orv&") >= 1; }, kTimeout));
        driver::Post(login, WM_CLOSE);
        EXPECT_EQ(launcher.Wait(kTimeout), 0u);
        return SiteRequestsSince(logStart, "\"query\": \"" + text);
    }
};

class SmallDisk : public OwnDiskTest {
protected:
    void TearDown() override {
        FreeDisk();
        OwnDiskTest::TearDown();
    }
    // Writes a filler file until the file system is full; true when it is.
    bool FillDisk() {
        HANDLE h = ::CreateFileW(Filler().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        std::string block(4096, 'f');
        DWORD error = 0;
        for (int i = 0; i < 1024 && !error; ++i) {
            DWORD written = 0;
            if (!::WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &written, nullptr)) error = ::GetLastError();
        }
        ::CloseHandle(h);
        return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
    }
    void FreeDisk() { ::DeleteFileW(Filler().c_str()); }
    static std::wstring Filler() { return DataFolder() + L"filler"; }

    // A settings file of exactly one 4096-byte page, the run counter last, so that
    // one more digit needs a second page.
    static std::string OnePageSettings(int runCount) {
        std::string head = "[Install]\r\nGUID=0123456789ABCDEF0123456789ABCDEF\r\nInstallTime=2014-03-05 10:20:30\r\n"
                           "InstallType=1\r\n[Common]\r\nUID=u77\r\nRefer=r88\r\nNote=";
        std::string tail = "\r\nRunCount=" + std::to_string(runCount) + "\r\n";
        return head + std::string(4096 - head.size() - tail.size(), 'n') + tail;
    }
};

// With the disk full, a start that cannot save its count leaves the settings file
// as it was, says so in its log, and counts as a later run; once there is room
// again the next start counts on from the old value.
TEST_F(SmallDisk, FullDiskLeavesTheSettingsFileAsItWas) {
    const std::string before = OnePageSettings(99);
    ASSERT_EQ(before.size(), 4096u);
    WriteFileBytes(SettingsFile(), before);
    // The log's page has room for the lines of a run; a new file has none.
    WriteFileBytes(DataFolder() + L"Tarnlet.log", "earlier run\r\n");
    ASSERT_TRUE(FillDisk());

    EXPECT_EQ(RunOnce("uid=orv&refer=quovinetcom&showlogintype=3&version=2000&installtime=20140305"), 1);
    EXPECT_EQ(ReadFileBytes(SettingsFile()), before);
    std::vector<std::wstring> names = FolderNames(DataFolder());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Tarnlet.ini", L"Tarnlet.log", L"filler"}));
    std::string log = ReadFileBytes(DataFolder() + L"Tarnlet.log");
    EXPECT_NE(log.find("Tarnlet.ini [Common] RunCount not saved"), std::string::npos) << log;

    FreeDisk();
    EXPECT_EQ(RunOnce("uid=orv&refer=quovinetcom&showlogintype=3&version=2000&installtime=20140305"), 1);
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"100");
    EXPECT_EQ(ReadIni(SettingsFile(), L"Install", L"GUID"), L"0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"Refer"), L"r88");
}

// The store's own answer: false for a write the full disk refused, with the file
// unchanged and no copy left beside it; true once there is room.
TEST_F(SmallDisk, SetIniStringReportsAFullDisk) {
    const std::string before = OnePageSettings(99);
    WriteFileBytes(SettingsFile(), before);
    ASSERT_TRUE(FillDisk());
    EXPECT_FALSE(SetIniString(L"Common", L"RunCount", L"100", L""));
    EXPECT_EQ(ReadFileBytes(SettingsFile()), before);
    EXPECT_EQ(FolderNames(DataFolder()).size(), 2u);
    FreeDisk();
    EXPECT_TRUE(SetIniString(L"Common", L"RunCount", L"100", L""));
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"100");
    EXPECT_EQ(ReadIni(SettingsFile(), L"Install", L"InstallType"), L"1");
}

using ReadOnlyDisk = OwnDiskTest;

// A data folder that cannot be written: every start runs and shows its login
// window, as a later run (no first-run marker), and SetIniString says it failed.
TEST_F(ReadOnlyDisk, UnwritableDataFolderRunsAsALaterRun) {
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        EXPECT_EQ(RunOnce("uid=orv&refer=quovinetcom&showlogintype=3&version=2000&installtime="), 1);
    }
    EXPECT_TRUE(FolderNames(DataFolder()).empty());
    EXPECT_FALSE(SetIniString(L"Common", L"RunCount", L"1", L""));
}

}  // namespace
