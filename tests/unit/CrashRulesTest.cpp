// Crash dumps' names, which of them stay, and the log's words for a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CrashRules.h"

namespace {

// Checks the rules on plain values and strings, without a crash or a folder. One form of name ties
// them together: it is built from a time and a process id, recognised again in a folder's listing,
// and required of the name that the previous run left. Because the date and time have fixed
// widths, the order of the names as text is also their order in time.
TEST(CrashRules, DumpNamesCarryTheTimeAndTheProcess) {
    // Time fields are padded with zeros, so 0, 5, 9 and 7 ms become 000509-007; the process id is
    // written as it is.
    EXPECT_EQ(CrashDumpName({2026, 12, 19, 0, 5, 9, 7}, 4242), L"Tarnlet-20261219-000509-007-4242.dmp");
    EXPECT_EQ(CrashDumpName({1999, 1, 2, 23, 59, 58, 999}, 0), L"Tarnlet-19990102-235958-999-0.dmp");
    EXPECT_EQ(CrashDumpName({2026, 1, 1, 0, 0, 0, 0}, 4294967295ul), L"Tarnlet-20260101-000000-000-4294967295.dmp");
}

// Most refused rows break a single part of the form. The id needs at least one digit, and the
// eleven digits of 12345678901 are more than a 32-bit id can have.
TEST(CrashRules, OnlyDumpNamesAreDumps) {
    const struct {
        const wchar_t* name;
        bool dump;
    } cases[] = {
        {L"Tarnlet-20261219-000509-007-4242.dmp", true},
        {L"Tarnlet-20261219-000509-007-1.dmp", true},
        {L"Tarnlet-20261219-000509-007-.dmp", false},
        {L"Tarnlet-20261219-000509-07-4242.dmp", false},
        {L"Tarnlet-2026121-000509-007-4242.dmp", false},
        {L"Tarnlet-20261219-000509-007-42a2.dmp", false},
        {L"Tarnlet-20261219-000509-007-12345678901.dmp", false},
        {L"tarnlet-20261219-000509-007-4242.dmp", false},
        {L"Tarnlet-20261219-000509-007-4242.dmp.txt", false},
        {L"Other-20261219-000509-007-4242.dmp", false},
        {L"notes.dmp", false},
        {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsCrashDumpName(c.name), c.dump) << c.name;
}

TEST(CrashRules, TheNewestThreeStay) {
    const std::vector<std::wstring> folder = {
        L"Tarnlet-20250101-120000-000-9.dmp", L"notes.txt",
        L"Tarnlet-20261219-000000-000-5.dmp", L"Tarnlet-20240630-235959-999-77.dmp",
        L"Tarnlet-20261219-000000-001-3.dmp", L"Tarnlet-20261218-235959-999-100.dmp",
        L"copy of Tarnlet-20200101-000000-000-1.dmp",
    };
    // Five of the seven names are dumps. The two from 20261219 and the one from 20261218 stay; the
    // other two are returned in the folder's order, not by age.
    EXPECT_EQ(CrashDumpsToRemove(folder),
              (std::vector<std::wstring>{L"Tarnlet-20250101-120000-000-9.dmp", L"Tarnlet-20240630-235959-999-77.dmp"}));
    EXPECT_EQ(CrashDumpsToRemove(folder, 5), (std::vector<std::wstring>{}));
    // Keeping none still returns only the five dumps, never the text file or the copy.
    EXPECT_EQ(CrashDumpsToRemove(folder, 0).size(), 5u);
    EXPECT_EQ(CrashDumpsToRemove({L"notes.txt", L"Tarnlet-20250101-120000-000-9.dmp"}), (std::vector<std::wstring>{}));
}

TEST(CrashRules, LogTexts) {
    EXPECT_EQ(CrashLogText(0xC0000005, 0x6B2433C6, 316, L"Tarnlet-20261219-000509-007-4242.dmp", L""),
              L"crash: exception 0xC0000005 at 0x6B2433C6 in thread 316, dump Dumps\\Tarnlet-20261219-000509-007-4242.dmp");
    // An empty dump name selects the wording with the reason, and the address is padded to eight
    // digits.
    EXPECT_EQ(CrashLogText(0xC00000FD, 0x401000, 1, L"", L"file not created, error 5"),
              L"crash: exception 0xC00000FD at 0x00401000 in thread 1, no dump: file not created, error 5");
    // The name is used only if the whole marker is one: the last marker below starts with a good
    // name but is refused for what follows it.
    EXPECT_EQ(PreviousCrashLogText("Tarnlet-20261219-000509-007-4242.dmp"),
              L"the previous run ended by a crash; its dump is Dumps\\Tarnlet-20261219-000509-007-4242.dmp");
    // Nothing from the file but a dump's name reaches the log.
    for (const char* marker : {"", "..\\..\\secret.txt", "Tarnlet-20261219-000509-007-4242.dmp\r\nforged line"})
        EXPECT_EQ(PreviousCrashLogText(marker), L"the previous run ended by a crash; it left no dump") << marker;
}

}  // namespace
