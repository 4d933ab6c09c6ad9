#include <gtest/gtest.h>
#include <windows.h>

#include <string>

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
    EXPECT_TRUE(CreateFolderPath((base + L"\\a\\b\\c\\").c_str()));
    EXPECT_TRUE(FolderExists(base + L"\\a\\b\\c"));
    EXPECT_TRUE(CreateFolderPath((base + L"\\a\\b\\d").c_str()));  // no trailing backslash
    EXPECT_TRUE(FolderExists(base + L"\\a\\b\\d"));
    EXPECT_TRUE(CreateFolderPath((base + L"\\a").c_str()));        // already there
    // A file in the way.
    WriteFileBytes(base + L"\\file", "x");
    EXPECT_FALSE(CreateFolderPath((base + L"\\file\\sub\\").c_str()));
    EXPECT_FALSE(FolderExists(base + L"\\file\\sub"));
}

TEST_F(PathsTest, CreateFolderPathWithoutBackslash) {
    wchar_t old[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, old);
    ASSERT_TRUE(::SetCurrentDirectoryW(GetDataFolder().c_str()));
    EXPECT_TRUE(CreateFolderPath(L"plain"));
    EXPECT_TRUE(FolderExists(GetDataFolder() + L"plain"));
    EXPECT_TRUE(CreateFolderPath(L"plain"));
    ::SetCurrentDirectoryW(old);
}

class IniTest : public InProcessProfileTest {};

TEST_F(IniTest, DefaultsForMissingFileSectionAndKey) {
    EXPECT_FALSE(FileExists(GetIniPath()));
    EXPECT_EQ(GetIniString(L"Common", L"Refer", L"dflt", L""), L"dflt");
    EXPECT_EQ(GetIniInt(L"Common", L"RunCount", 7, L""), 7);
    SetIniString(L"Common", L"Other", L"1", L"");
    EXPECT_EQ(GetIniString(L"Common", L"Refer", L"", L""), L"");
    EXPECT_EQ(GetIniInt(L"Install", L"InstallType", 0, L""), 0);
}

TEST_F(IniTest, EmptyFileArgumentMeansTheSettingsFile) {
    SetIniString(L"version", L"lastUpgradeVer", L"2001", L"");
    EXPECT_EQ(ReadIni(SettingsFile(), L"version", L"lastUpgradeVer"), L"2001");
    EXPECT_EQ(GetIniString(L"version", L"lastUpgradeVer", L"", L""), L"2001");
    EXPECT_EQ(GetIniString(L"version", L"lastUpgradeVer", L"", GetLastUpgradeIniPath()), L"");
}

TEST_F(IniTest, OtherFilesByFullPath) {
    const std::wstring file = GetLastUpgradeIniPath();
    SetIniString(L"version", L"lastUpgradeVer", L"2003", file);
    EXPECT_EQ(GetIniString(L"version", L"lastUpgradeVer", L"", file), L"2003");
    EXPECT_EQ(GetIniInt(L"version", L"lastUpgradeVer", 0, file), 2003);
    EXPECT_FALSE(FileExists(GetIniPath()));
}

TEST_F(IniTest, LongValuesAreCutTo259Characters) {
    std::wstring longValue;
    for (int i = 0; i < 400; ++i) longValue += static_cast<wchar_t>(L'a' + i % 26);
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", longValue);
    EXPECT_EQ(GetIniString(L"Common", L"GameLoginUrl", L"", L""), longValue.substr(0, 259));
}

TEST_F(IniTest, IntegersReadAsDecimalText) {
    struct Case {
        const wchar_t* stored;
        int expected;
    };
    const Case cases[] = {{L"12", 12}, {L"12abc", 12}, {L"abc", 0}, {L" 5", 5}};
    for (const Case& c : cases) {
        WriteIni(SettingsFile(), L"Common", L"TopMost", c.stored);
        EXPECT_EQ(GetIniInt(L"Common", L"TopMost", 99, L""), c.expected) << c.stored;
    }
}

TEST_F(IniTest, GarbageFileReadsAsDefaults) {
    std::string junk = "\xff\xfe\x00[\x01\x02]\r\nCommon]]\n=\n[Common\n";
    for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) & 0xff);
    WriteFileBytes(SettingsFile(), junk);
    EXPECT_EQ(GetIniString(L"Install", L"GUID", L"none", L""), L"none");
    EXPECT_EQ(GetIniInt(L"Install", L"InstallType", 3, L""), 3);
}

}  // namespace
