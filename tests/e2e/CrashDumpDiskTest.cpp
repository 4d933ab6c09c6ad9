// Crash dumps on a disk that fills up: tests/tools/on-own-disk mounts a 64 KB file
// system on the local data folder's Dumps\ before this program runs. A dump the disk
// cut short is of no use to support: none is kept, none counts among the three, and
// the good ones from before stay.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "DumpFiles.h"
#include "E2E.h"
#include "StandInRegistration.h"
#include "support/Process.h"
#include "support/Profile.h"
#include "support/Site.h"

using namespace testing_support;
using namespace e2e;

namespace {

const DWORD kAccessViolation = 0xC0000005;

std::wstring DumpFolder() { return LocalDataFolder() + L"Dumps\\"; }
std::wstring Filler() { return DumpFolder() + L"filler"; }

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
    std::sort(names.begin(), names.end());
    return names;
}

void EmptyDumpFolder() {
    for (const std::wstring& name : FolderNames(DumpFolder())) RemoveTree(DumpFolder() + name);
}

// Fills the file system with a filler file, then gives `room` bytes of it back;
// true when the disk was full.
bool FillDiskBut(DWORD room) {
    HANDLE h = ::CreateFileW(Filler().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::string block(4096, 'f');
    DWORD error = 0, total = 0;
    for (int i = 0; i < 1024 && !error; ++i) {
        DWORD written = 0;
        if (!::WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &written, nullptr)) error = ::GetLastError();
        total += written;
    }
    const bool full = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
    if (full && room) {
        ::SetFilePointer(h, static_cast<LONG>(total > room ? total - room : 0), nullptr, FILE_BEGIN);
        ::SetEndOfFile(h);
    }
    ::CloseHandle(h);
    return full;
}

std::vector<std::string> LogLinesWith(const std::string& text) {
    std::vector<std::string> found;
    const std::string log = ReadFileBytes(DataFolder() + L"Tarnlet.log");
    size_t start = 0;
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = log.substr(start, end - start);
        if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
}

class DumpDisk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FolderExists(DumpFolder())) << "run through tests/tools/on-own-disk";
        EmptyDumpFolder();
        RemoveTree(AppDataFolder() + L"Quovi");
        ClearSiteFiles();
    }
    void TearDown() override {
        EmptyDumpFolder();
        RemoveTree(AppDataFolder() + L"Quovi");
        ClearSiteFiles();
    }
    StandInRegistration standIn;
};

// With no room at all (a 0-byte dump) and with a little (a dump cut short): no dump
// is kept or named, the log says why, and the three good dumps of before all stay.
TEST_F(DumpDisk, ADumpTheDiskCutShortIsNotKept) {
    const struct {
        const char* what;
        DWORD room;
    } cases[] = {{"no room", 0}, {"4 KB of room", 4096}, {"8 KB of room", 8192}};
    const std::vector<std::wstring> good = {L"Tarnlet-20200101-000000-000-11.dmp", L"Tarnlet-20200102-000000-000-12.dmp",
                                            L"Tarnlet-20200103-000000-000-13.dmp"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EmptyDumpFolder();
        RemoveTree(AppDataFolder() + L"Quovi");
        MakeDataFolder();
        WORD day = 1;
        for (const std::wstring& name : good) {
            WriteFileBytes(DumpFolder() + name, SoundDump(1000));
            ASSERT_TRUE(SetWriteTime(DumpFolder() + name, 2020, 1, day++));
        }
        ASSERT_TRUE(FillDiskBut(c.room));

        PutSiteFile(L"crash.html",
                    "<html><head><title>crash</title></head><body><!-- standin-fault:event --></body></html>");
        WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", SiteUrl(L"/files/crash.html"));
        ChildProcess crashing;
        ASSERT_TRUE(crashing.Start(LauncherPath()));
        EXPECT_EQ(crashing.Wait(kLongTimeout), kAccessViolation);

        std::vector<std::wstring> dumps;
        for (const std::wstring& name : FolderNames(DumpFolder()))
            if (name.size() > 4 && name.compare(name.size() - 4, 4, L".dmp") == 0) dumps.push_back(name);
        EXPECT_EQ(dumps, good);
        std::vector<std::string> crash = LogLinesWith("crash: exception 0xC0000005 at 0x");
        ASSERT_EQ(crash.size(), 1u);
        EXPECT_NE(crash[0].find(", no dump: "), std::string::npos) << crash[0];
        EXPECT_EQ(crash[0].find("Dumps\\"), std::string::npos) << crash[0];
        ::DeleteFileW(Filler().c_str());
    }
}

}  // namespace
