/*
 * Checks where the program keeps its files and how it reads and writes INI settings there. Both
 * fixtures share one base, whose helpers look at the files from outside, so a value written
 * through the code under test is read back by a helper and the other way round. The settings file
 * is the state the INI tests work on: an empty file argument selects it, while a full path selects
 * another file. Single writes go through SetIniString; grouped ones go through a CIniUpdate, which
 * gathers Set calls and writes them in one Commit. CountUp runs that read, change and commit cycle
 * from several threads at once.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "InProcessProfile.h"
#include "state/Ini.h"
#include "state/Paths.h"

using namespace testing_support;

namespace {

class PathsTest : public InProcessProfileTest {};

TEST_F(PathsTest, LayoutUnderRoamingAppData) {
    EXPECT_EQ(GetDataFolder(), AppDataFolder() + L"Quovi\\orv\\");
    EXPECT_EQ(GetIniPath(), AppDataFolder() + L"Quovi\\orv\\Tarnlet.ini");
    // Removed first, so that a folder found afterwards can only have been made by the path
    // function called in between.
    RemoveTree(GetDataFolder() + L"Upgrade");
    EXPECT_EQ(GetUpgradeFolder(), GetDataFolder() + L"Upgrade\\");
    EXPECT_TRUE(FolderExists(GetDataFolder() + L"Upgrade"));
    RemoveTree(GetDataFolder() + L"Upgrade");
    EXPECT_EQ(GetLastUpgradeIniPath(), GetDataFolder() + L"Upgrade\\LastUpgrade.ini");
    EXPECT_TRUE(FolderExists(GetDataFolder() + L"Upgrade"));  // recreated on every use
    EXPECT_EQ(GetUpgraderPath(), GetDataFolder() + L"Upgrade\\QuoviTarnletUpgrade.exe");
}

TEST_F(PathsTest, CreateFolderPath) {
    const std::wstring base = GetDataFolder() + L"cfp";
    EXPECT_FALSE(CreateFolderPath(nullptr));
    // Three nested levels in one call: missing parents are created on the way down, not just the
    // last folder.
    EXPECT_TRUE(CreateFolderPath((base + L"\\a\\b\\c\\").c_str()));
    EXPECT_TRUE(FolderExists(base + L"\\a\\b\\c"));
    EXPECT_TRUE(CreateFolderPath((base + L"\\a\\b\\d").c_str()));  // no trailing backslash
    EXPECT_TRUE(FolderExists(base + L"\\a\\b\\d"));
    EXPECT_TRUE(CreateFolderPath((base + L"\\a").c_str()));        // already there
    // A file in the way.
    WriteFileBytes(base + L"\\file", "x");
    // A path component that is a file cannot hold folders, so the call has to report failure and
    // leave the file alone.
    EXPECT_FALSE(CreateFolderPath((base + L"\\file\\sub\\").c_str()));
    EXPECT_FALSE(FolderExists(base + L"\\file\\sub"));
}

TEST_F(PathsTest, CreateFolderPathWithoutBackslash) {
    // The current directory belongs to the whole process, so it is saved here and put back at the
    // end; otherwise later tests would run from the data folder. If the change itself fails, the
    // assertion leaves early with nothing to restore.
    wchar_t old[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, old);
    ASSERT_TRUE(::SetCurrentDirectoryW(GetDataFolder().c_str()));
    // A bare name has no separator to split at and is taken relative to the current directory. The
    // second call below finds the folder in place and still succeeds.
    EXPECT_TRUE(CreateFolderPath(L"plain"));
    EXPECT_TRUE(FolderExists(GetDataFolder() + L"plain"));
    EXPECT_TRUE(CreateFolderPath(L"plain"));
    ::SetCurrentDirectoryW(old);
}

class IniTest : public InProcessProfileTest {};

TEST_F(IniTest, DefaultsForMissingFileSectionAndKey) {
    // Makes sure the first two reads meet a missing file, not just a missing key.
    EXPECT_FALSE(FileExists(GetIniPath()));
    EXPECT_EQ(GetIniString(L"Common", L"Refer", L"dflt", L""), L"dflt");
    EXPECT_EQ(GetIniInt(L"Common", L"RunCount", 7, L""), 7);
    // Writing an unrelated key creates the file and its Common section. The next read therefore
    // meets a missing key, and the one after it a missing section.
    SetIniString(L"Common", L"Other", L"1", L"");
    EXPECT_EQ(GetIniString(L"Common", L"Refer", L"", L""), L"");
    EXPECT_EQ(GetIniInt(L"Install", L"InstallType", 0, L""), 0);
}

TEST_F(IniTest, EmptyFileArgumentMeansTheSettingsFile) {
    SetIniString(L"version", L"lastUpgradeVer", L"2001", L"");
    EXPECT_EQ(ReadIni(SettingsFile(), L"version", L"lastUpgradeVer"), L"2001");
    EXPECT_EQ(GetIniString(L"version", L"lastUpgradeVer", L"", L""), L"2001");
    // The same section and key in another file stay unset, so the value above really came from the
    // settings file.
    EXPECT_EQ(GetIniString(L"version", L"lastUpgradeVer", L"", GetLastUpgradeIniPath()), L"");
}

TEST_F(IniTest, OtherFilesByFullPath) {
    const std::wstring file = GetLastUpgradeIniPath();
    SetIniString(L"version", L"lastUpgradeVer", L"2003", file);
    EXPECT_EQ(GetIniString(L"version", L"lastUpgradeVer", L"", file), L"2003");
    EXPECT_EQ(GetIniInt(L"version", L"lastUpgradeVer", 0, file), 2003);
    // A write that names its own file must not create the settings file as a side effect.
    EXPECT_FALSE(FileExists(GetIniPath()));
}

TEST_F(IniTest, LongValuesAreCutTo259Characters) {
    std::wstring longValue;
    // The repeating alphabet makes a lost or shifted character show up in the comparison, which a
    // run of one letter would hide. The limit of 259 is MAX_PATH less one for the terminator.
    for (int i = 0; i < 400; ++i) longValue += static_cast<wchar_t>(L'a' + i % 26);
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", longValue);
    EXPECT_EQ(GetIniString(L"Common", L"GameLoginUrl", L"", L""), longValue.substr(0, 259));
}

TEST_F(IniTest, IntegersReadAsDecimalText) {
    struct Case {
        const wchar_t* stored;
        int expected;
    };
    // Reading skips a leading space and stops at the first character that is not a digit, so
    // "12abc" gives 12. "abc" gives 0 and not the default of 99: the default is for a missing key,
    // not for a bad value.
    const Case cases[] = {{L"12", 12}, {L"12abc", 12}, {L"abc", 0}, {L" 5", 5}};
    for (const Case& c : cases) {
        WriteIni(SettingsFile(), L"Common", L"TopMost", c.stored);
        EXPECT_EQ(GetIniInt(L"Common", L"TopMost", 99, L""), c.expected) << c.stored;
    }
}

TEST_F(IniTest, GarbageFileReadsAsDefaults) {
    std::string junk = "\xff\xfe\x00[\x01\x02]\r\nCommon]]\n=\n[Common\n";
    // The multiplier is odd, so the low byte runs through all 256 values before it repeats, zero
    // bytes and line ends included.
    for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) & 0xff);
    WriteFileBytes(SettingsFile(), junk);
    EXPECT_EQ(GetIniString(L"Install", L"GUID", L"none", L""), L"none");
    EXPECT_EQ(GetIniInt(L"Install", L"InstallType", 3, L""), 3);
}

// What SetIniString writes is what the system's profile functions write for the
// same change: the format and the encoding stay as they were.
TEST_F(IniTest, WritesWhatTheProfileFunctionsWrite) {
    struct Case {
        const char* name;
        std::string before;  // empty: no file
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
    };
    const std::string utf16 = std::string("\xFF\xFE[\0C\0o\0m\0m\0o\0n\0]\0\r\0\n\0R\0u\0n\0C\0o\0u\0n\0t\0=\0\x35\0\r\0\n\0", 36);
    const Case cases[] = {
        {"new file", "", L"Common", L"RunCount", L"1"},
        {"replaced value", "[Install]\r\nGUID=AB\r\n[Common]\r\nRunCount=5\r\nUID=u\r\n", L"Common", L"RunCount", L"6"},
        {"new key", "[Install]\r\nGUID=AB\r\n[Common]\r\nRunCount=5\r\n", L"Install", L"InstallTime",
         L"2014-03-05 10:20:30"},
        {"new section", "[Common]\r\nRunCount=5\r\n", L"Install", L"GUID", L"0123456789ABCDEF0123456789ABCDEF"},
        {"other case", "[common]\r\nruncount=5\r\n", L"Common", L"RunCount", L"6"},
        {"line feeds only", "[Common]\nRunCount=5\nUID=a\n", L"Common", L"RunCount", L"6"},
        {"no end of line", "[Common]\r\nRunCount=5", L"Common", L"Refer", L"r"},
        {"spaces", "[ Common ]\r\n  RunCount = 5 \r\nUID =  a\r\n", L"Common", L"RunCount", L"6"},
        {"bare line and repeated key", "[Common]\r\nFlag\r\nRunCount=5\r\nRunCount=7\r\n", L"Common", L"RunCount", L"6"},
        {"empty value", "[Common]\r\nRunCount=\r\n", L"Common", L"RunCount", L"2"},
        {"UTF-16", utf16, L"Common", L"UID", L"\x4E2D\x6587"},
        {"UTF-8 mark", "\xEF\xBB\xBF[Common]\r\nUID=\xE4\xB8\xAD\r\n", L"Common", L"RunCount", L"3"},
        {"upgrade file", "[version]\r\nhighestSignedVer=2.0.0.1\r\n", L"version", L"lastUpgradeVer", L"2.0.0.1"},
    };
    const std::wstring reference = GetDataFolder() + L"reference.ini";
    for (const Case& c : cases) {
        // Puts the case name into any failure message below, since all cases share the same
        // checks.
        SCOPED_TRACE(c.name);
        ::DeleteFileW(reference.c_str());
        ::DeleteFileW(SettingsFile().c_str());
        // Both files begin with identical bytes, or are both absent after the deletions above, so
        // any difference at the end comes from the write alone.
        if (!c.before.empty()) {
            WriteFileBytes(reference, c.before);
            WriteFileBytes(SettingsFile(), c.before);
        }
        // The system call supplies the expected result. The reference needs its full path, because
        // the profile functions look for a bare file name in the Windows directory.
        ASSERT_TRUE(::WritePrivateProfileStringW(c.section, c.key, c.value, reference.c_str()));
        EXPECT_TRUE(SetIniString(c.section, c.key, c.value, L""));
        // Compares bytes, not values, so that spacing, line ends, letter case and encoding marks
        // count as well.
        EXPECT_EQ(ReadFileBytes(SettingsFile()), ReadFileBytes(reference));
    }
}

TEST_F(IniTest, UpdateTellsAMissingKeyFromAnEmptyOne) {
    {
        CIniUpdate nothing(L"");
        // Find returns an empty optional for a missing key, where Get would put in a default and
        // hide the difference.
        EXPECT_FALSE(nothing.Find(L"Common", L"RunCount").has_value());
        EXPECT_TRUE(nothing.Commit());  // nothing to write
        EXPECT_FALSE(nothing.Commit()); // once only
    }
    EXPECT_FALSE(FileExists(SettingsFile()));
    // The key is now present with no text. Find must return an optional that holds an empty
    // string, and Get must return that empty string and not its default.
    WriteIni(SettingsFile(), L"Common", L"RunCount", L"");
    CIniUpdate update(L"");
    EXPECT_EQ(update.Find(L"Common", L"RunCount"), std::optional<std::wstring>(L""));
    EXPECT_EQ(update.Get(L"Common", L"UID", L"none"), L"none");
    update.Set(L"Common", L"RunCount", L"2");
    update.Set(L"Install", L"GUID", L"AB");
    // Reads see the file as it was until the update is committed.
    EXPECT_EQ(update.Get(L"Common", L"RunCount", L"none"), L"");
    EXPECT_TRUE(update.Commit());
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"2");
    EXPECT_EQ(ReadIni(SettingsFile(), L"Install", L"GUID"), L"AB");
    // A finished commit leaves no .tmp file beside the settings file.
    EXPECT_FALSE(FileExists(SettingsFile() + L".tmp"));
}

constexpr int kThreads = 8;
constexpr int kEach = 25;

// Thread body: raises the shared counter kEach times and returns 0, or 1 as soon as a commit
// fails. Reading and writing go through the same CIniUpdate; if two threads could both read 5
// before either committed, both would write 6 and one step would be lost.
DWORD WINAPI CountUp(void*) {
    for (int i = 0; i < kEach; ++i) {
        // A new object for each round, because an update can be committed only once.
        CIniUpdate update(L"");
        int n = std::stoi(update.Get(L"Common", L"Counter", L"0"));
        update.Set(L"Common", L"Counter", std::to_wstring(n + 1));
        if (!update.Commit()) return 1;
    }
    return 0;
}

// A settings file that is there but cannot be read (another program holds it, letting
// it be renamed but not read) would read as empty; it is not written over.
TEST_F(IniTest, FileThatCannotBeReadIsNotWrittenOver) {
    const std::string before = "[Install]\r\nGUID=AB\r\n[Common]\r\nRunCount=5\r\n";
    WriteFileBytes(SettingsFile(), before);
    // Sharing only deletion makes other opens for reading or writing fail, while a rename over the
    // file could still succeed. The refusal must therefore come from noticing the failed read.
    HANDLE held = ::CreateFileW(SettingsFile().c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(SetIniString(L"Common", L"RunCount", L"6", L""));
    ::CloseHandle(held);
    // Read only after the handle is closed, as its share mode would turn this read away too.
    EXPECT_EQ(ReadFileBytes(SettingsFile()), before);
    EXPECT_FALSE(FileExists(SettingsFile() + L".tmp"));
}

// Read-modify-writes from several threads at once: each one counts.
TEST_F(IniTest, UpdatesFromManyThreadsAllCount) {
    // A key that no thread touches, to show that concurrent rewrites of the file keep the other
    // sections.
    WriteIni(SettingsFile(), L"Install", L"GUID", L"0123456789ABCDEF0123456789ABCDEF");
    std::vector<HANDLE> threads;
    for (int i = 0; i < kThreads; ++i) threads.push_back(::CreateThread(nullptr, 0, &CountUp, nullptr, 0, nullptr));
    for (HANDLE t : threads) {
        ASSERT_NE(t, nullptr);
        // The limit of 30 seconds turns a deadlock between updates into a failure instead of a
        // hanging test run.
        EXPECT_EQ(::WaitForSingleObject(t, 30000), WAIT_OBJECT_0);
        // Starts as a failure, so that an exit code that could not be fetched is not taken for
        // success.
        DWORD code = 1;
        ::GetExitCodeThread(t, &code);
        EXPECT_EQ(code, 0u);
        ::CloseHandle(t);
    }
    // 8 threads times 25 rounds must give exactly 200; a smaller number means lost updates.
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"Counter"), std::to_wstring(kThreads * kEach));
    EXPECT_EQ(ReadIni(SettingsFile(), L"Install", L"GUID"), L"0123456789ABCDEF0123456789ABCDEF");
}

}  // namespace
