#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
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
    RemoveTree(GetDataFolder() + L"Upgrade");
    EXPECT_EQ(EnsureUpgradeFolder(), GetDataFolder() + L"Upgrade\\");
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
        // A file of the big-endian mark alone is UTF-16 too.
        {"UTF-16 big-endian mark only", std::string("\xFE\xFF", 2), L"Common", L"UID", L"\x4E2D"},
        {"UTF-16 big-endian", std::string("\xFE\xFF\0[\0C\0]\0\r\0\n\0k\0=\0v\0\r\0\n", 22), L"C", L"k", L"w"},
        {"lines before the first section", "note=kept\r\n[Common]\r\nRunCount=5\r\n", L"Common", L"RunCount", L"6"},
        {"upgrade file", "[version]\r\nhighestSignedVer=2.0.0.1\r\n", L"version", L"lastUpgradeVer", L"2.0.0.1"},
    };
    const std::wstring reference = GetDataFolder() + L"reference.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::DeleteFileW(reference.c_str());
        ::DeleteFileW(SettingsFile().c_str());
        if (!c.before.empty()) {
            WriteFileBytes(reference, c.before);
            WriteFileBytes(SettingsFile(), c.before);
        }
        ASSERT_TRUE(::WritePrivateProfileStringW(c.section, c.key, c.value, reference.c_str()));
        EXPECT_TRUE(SetIniString(c.section, c.key, c.value, L""));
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

// A path as the file calls take it beyond MAX_PATH characters, built here rather than
// by the code under test.
std::wstring Extended(const std::wstring& path) { return L"\\\\?\\" + path; }

void WriteLongFile(const std::wstring& path, const std::string& bytes) {
    HANDLE h = ::CreateFileW(Extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ::CloseHandle(h);
}

std::string ReadLongFile(const std::wstring& path) {
    std::string bytes;
    HANDLE h = ::CreateFileW(Extended(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return bytes;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(h, buffer, sizeof(buffer), &n, nullptr) && n) bytes.append(buffer, n);
    ::CloseHandle(h);
    return bytes;
}

// A folder under the data folder whose path is `length` characters long, with a
// trailing backslash, made here one level at a time.
std::wstring MakeLongFolder(size_t length) {
    std::wstring folder = GetDataFolder() + L"long";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    while (folder.size() + 1 < length) {
        size_t part = std::min<size_t>(100, length - folder.size() - 2);
        if (part == 0) break;
        folder += L"\\" + std::wstring(part, static_cast<wchar_t>(L'a' + folder.size() % 26));
        ::CreateDirectoryW(Extended(folder).c_str(), nullptr);
    }
    return folder + L"\\";
}

// Settings in a data folder whose path is longer than the profile functions take are
// read and written as in a short one: the reads give what the profile functions give
// for the same file on a short path, and a write leaves what theirs leaves, with
// every other key kept.
TEST_F(IniTest, LongFolderPathsReadAndWriteAsShortOnes) {
    const std::string utf16be = std::string("\xFE\xFF\0[\0C\0o\0m\0m\0o\0n\0]\0\r\0\n\0U\0I\0D\0=\0\x4E\x2D\0\r\0\n", 36);
    const std::string utf16le = std::string("\xFF\xFE[\0C\0o\0m\0m\0o\0n\0]\0\r\0\n\0U\0I\0D\0=\0\x2D\x4E\r\0\n\0", 36);
    const std::string files[] = {
        "[Install]\r\nGUID=0123456789ABCDEF0123456789ABCDEF\r\nInstallTime=2014-03-05 10:20:30\r\nInstallType=1\r\n"
        "[Common]\r\nRunCount=5\r\nRefer=r88\r\nUID=u77\r\nTopMost=1\r\n",
        "before=1\r\n[ Common ]\r\n  RunCount = 12abc \r\nUID =  \"quoted\"  \r\nRefer=\r\nTopMost=-3\r\n",
        "[common]\nruncount=0x10\nRefer=a=b\n[Common]\nUID=second\n[Install]\n;comment=1\nFlag\nGUID=g\nGUID=h\n",
        "[Common\r\nUID=x\r\n[Common]\r\n\tUID\t=\ty\t\r\n\r\n\r\nRunCount= 7\r\nTopMost=\"\"\r\n",
        "\xEF\xBB\xBF[Common]\r\nUID=\xE4\xB8\xAD\r\nRunCount=+4\r\n",
        utf16le,
        utf16be,
        "[Common]\rUID=cr\rRunCount=3\r",
        "",
    };
    struct Key {
        const wchar_t* section;
        const wchar_t* key;
    };
    const Key keys[] = {{L"Common", L"RunCount"}, {L"Common", L"UID"}, {L"Common", L"Refer"}, {L"Common", L"TopMost"},
                        {L"COMMON", L"uid"},      {L"Install", L"GUID"}, {L"Install", L"Flag"}, {L"Install", L";comment"},
                        {L"Install", L"InstallTime"}, {L"", L"before"}, {L"Common", L"Missing"}};
    const std::wstring reference = GetDataFolder() + L"reference.ini";
    for (size_t length : {300u, 1000u}) {
        const std::wstring folder = MakeLongFolder(length);
        ASSERT_EQ(folder.size(), length);
        const std::wstring file = folder + L"Tarnlet.ini";
        for (size_t f = 0; f < sizeof(files) / sizeof(files[0]); ++f) {
            SCOPED_TRACE(testing::Message() << length << " characters, file " << f);
            WriteLongFile(file, files[f]);
            WriteFileBytes(reference, files[f]);
            for (const Key& k : keys) {
                SCOPED_TRACE(testing::Message() << "[" << std::string(k.section, k.section + wcslen(k.section)) << "] "
                                                << std::string(k.key, k.key + wcslen(k.key)));
                wchar_t expected[260] = {};
                ::GetPrivateProfileStringW(k.section, k.key, L"dflt", expected, 260, reference.c_str());
                EXPECT_EQ(GetIniString(k.section, k.key, L"dflt", file), expected);
                EXPECT_EQ(GetIniInt(k.section, k.key, 99, file),
                          static_cast<int>(::GetPrivateProfileIntW(k.section, k.key, 99, reference.c_str())));
                std::optional<std::wstring> found = CIniUpdate(file).Find(k.section, k.key);
                EXPECT_EQ(found.value_or(L"dflt"), expected);
            }
            ASSERT_TRUE(::WritePrivateProfileStringW(L"Common", L"RunCount", L"6", reference.c_str()));
            EXPECT_TRUE(SetIniString(L"Common", L"RunCount", L"6", file));
            EXPECT_EQ(ReadLongFile(file), ReadFileBytes(reference));
            EXPECT_EQ(ReadLongFile(file + L".tmp"), "");
        }
        // A missing file is made, in a folder the store can make too.
        const std::wstring deeper = folder + std::wstring(120, L'z') + L"\\" + std::wstring(120, L'y') + L"\\";
        EXPECT_TRUE(CreateFolderPath(deeper.c_str()));
        EXPECT_TRUE(SetIniString(L"Install", L"GUID", L"AB", deeper + L"Tarnlet.ini"));
        EXPECT_EQ(ReadLongFile(deeper + L"Tarnlet.ini"), "[Install]\r\nGUID=AB\r\n");
        EXPECT_EQ(GetIniString(L"Install", L"GUID", L"", deeper + L"Tarnlet.ini"), L"AB");
    }
}

// A login address with a long query: 2,000 characters, more than any fixed buffer of
// a path's size would hold.
std::wstring LongLoginAddress() {
    std::wstring address = L"http://127.0.0.1:8731/login.php?from=launcher";
    for (int i = 0; address.size() < 2000; ++i) address += L"&p" + std::to_wstring(i) + L"=" + std::wstring(20, L'a' + i % 26);
    return address.substr(0, 2000);
}

// Such a value is read whole and stays whole when the file is written again, in a
// data folder of a short path and in one longer than the profile functions take.
TEST_F(IniTest, LongValuesAreReadAndWrittenWhole) {
    const std::wstring value = LongLoginAddress();
    ASSERT_EQ(value.size(), 2000u);
    const std::string line = "GameLoginUrl=" + std::string(value.begin(), value.end()) + "\r\n";
    const std::wstring longFolder = MakeLongFolder(300);
    for (const std::wstring& file : {SettingsFile(), longFolder + L"Tarnlet.ini"}) {
        SCOPED_TRACE(testing::Message() << file.size() << " characters of path");
        WriteLongFile(file, "[Common]\r\n" + line + "UID=u\r\n");
        EXPECT_EQ(GetIniString(L"Common", L"GameLoginUrl", L"", file), value);
        EXPECT_EQ(CIniUpdate(file).Find(L"Common", L"GameLoginUrl"), std::optional<std::wstring>(value));
        // Another key written: the long one is written back as it was.
        EXPECT_TRUE(SetIniString(L"Common", L"RunCount", L"1", file));
        EXPECT_EQ(ReadLongFile(file), "[Common]\r\n" + line + "UID=u\r\nRunCount=1\r\n");
        // The long value written, and read back.
        const std::wstring other = value.substr(1000) + value.substr(0, 1000);
        EXPECT_TRUE(SetIniString(L"Common", L"GameLoginUrl", other, file));
        EXPECT_EQ(GetIniString(L"Common", L"GameLoginUrl", L"", file), other);
        EXPECT_EQ(GetIniString(L"Common", L"UID", L"", file), L"u");
    }
}

}  // namespace

