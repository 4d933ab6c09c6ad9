#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/UpgradeTexts.h"
#include "net/VersionRules.h"

namespace {

// The installer's reason, on the command line of the launcher it starts again: a
// fixed set, anything else a failure of the installer.
TEST(VersionRules, InstallerFailureSwitch) {
    struct Case {
        const wchar_t* commandLine;
        int code;
    };
    const Case cases[] = {
        {L"\"C:\\p\\QuoviTarnlet.exe\"", 0},
        {L"\"C:\\p\\QuoviTarnlet.exe\" /upgradefailed=nospace", kUpgradeNoSpace},
        {L"\"C:\\p\\QuoviTarnlet.exe\" /upgradefailed=files", kUpgradeFilesNotReplaced},
        {L"\"C:\\p\\QuoviTarnlet.exe\" /upgradefailed=error", kUpgradeInstallerError},
        {L"x /upgradefailed=nospace /autorun", kUpgradeNoSpace},
        {L"x\t/upgradefailed=files", kUpgradeFilesNotReplaced},
        {L"x /upgradefailed=", kUpgradeInstallerError},
        {L"x /upgradefailed=NOSPACE", kUpgradeInstallerError},
        {L"x /upgradefailed=nospacex", kUpgradeInstallerError},
        {L"x /upgradefailed=nospace\"", kUpgradeInstallerError},
        {L"x /upgradefailed=%6Eospace", kUpgradeInstallerError},
        {L"x /upgradefailed=no\u00A0space", kUpgradeInstallerError},
        {L"x/upgradefailed=nospace", 0},
        {L"x /UPGRADEFAILED=nospace", 0},
        {L"x /upgradefailed", 0},
        {L"/upgradefailed=nospace", kUpgradeNoSpace},
    };
    for (const Case& c : cases) EXPECT_EQ(UpgradeFailureFromCommandLine(c.commandLine), c.code) << testing::PrintToString(std::wstring(c.commandLine));
    EXPECT_EQ(UpgradeFailureReason(kUpgradeNoSpace), L"磁盘空间不足，请清理磁盘后再试。");
    EXPECT_EQ(UpgradeFailedText(L"2.0.0.1", kUpgradeNoSpace), L"新版本 2.0.0.1 安装失败");
    EXPECT_EQ(UpgradeFailedText(L"", kUpgradeFilesNotReplaced), L"新版本安装失败");
}

TEST(VersionRules, UpgradeRange) {
    struct Case {
        const wchar_t* range;
        bool in;
    };
    const Case cases[] = {
        {L"", true},           {L"2000", true},          {L"1990-2005", true},  {L"1999,2000", true},
        {L"-2000", true},      {L"1990-1999,2001", false}, {L"2000-", false},   {L"1990-2000-2010", false},
        {L"1990-2000-2010,2000", true}, {L",,2000,", true}, {L"abc", false},    {L"2000-2000", true},
        {L"2001-1999", false}, {L" 2000", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsInUpgradeRange(c.range), c.in) << c.range;
}

TEST(VersionRules, UpgradeDecision) {
    struct Case {
        const wchar_t* current;
        const wchar_t* last;
        const wchar_t* range;
        bool due;
    };
    const Case cases[] = {
        {L"2.0.0.0", L"", L"", false},        // not newer than 2000
        {L"2.0.0.1", L"", L"", true},
        {L"2.0.0.1", L"2.0.0.2", L"", false},  // already started for a newer one
        {L"2.0.0.1", L"2.0.0.0", L"", true},
        {L"2.0.1", L"", L"", false},           // 201
        {L"2.0.0.10", L"", L"", false},        // a part of two digits: malformed
        {L"2.0.0.1beta", L"", L"", true},      // leading digits
        {L"v2.0.0.1", L"", L"", false},        // no leading digits: 0
        {L"2.0.0.1", L"", L"1990-1999", false},
        {L"", L"", L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsOffered(DecideUpgrade(c.current, c.last, 1, c.range, 2000)), c.due) << c.current << " " << c.last;
    EXPECT_EQ(VersionNumber(L"2.0.0.10"), 20010);
}

// An older version file that was validly signed, replayed with its installer, is
// never offered once a newer signed one has been seen.
TEST(VersionRules, HighestSignedVersionHoldsBackReplays) {
    struct Case {
        const wchar_t* highest;
        const wchar_t* current;
        bool validlySigned;
        const wchar_t* highestAfter;
        bool atLeastHighest;  // with highestAfter
    };
    const Case cases[] = {
        {L"", L"2.0.0.1", true, L"2.0.0.1", true},            // the first signed file
        {L"", L"2.0.0.1", false, L"", true},                   // unsigned: nothing remembered
        {L"2.0.0.2", L"2.0.0.1", true, L"2.0.0.2", false},    // the replay
        {L"2.0.0.2", L"2.0.0.2", true, L"2.0.0.2", true},     // the same one again
        {L"2.0.0.2", L"2.0.0.3", true, L"2.0.0.3", true},
        {L"2.0.0.2", L"2.0.0.9", false, L"2.0.0.2", true},    // badly signed: never raises
        {L"2.0.0.2", L"2.0.0.10", true, L"2.0.0.2", false},   // malformed: never remembered
        {L"2.0.0.10", L"2.0.0.9", true, L"2.0.0.9", true},    // a malformed one remembered counts for nothing
        {L"garbage", L"2.0.0.1", true, L"2.0.0.1", true},     // no number remembered: 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.highest) + L" " + c.current);
        std::wstring after = HighestSignedAfter(c.highest, c.current, c.validlySigned);
        EXPECT_EQ(after, c.highestAfter);
        EXPECT_EQ(IsAtLeastHighestSigned(c.current, after), c.atLeastHighest);
    }
}

// A part of more than one digit joins into a number above every real version
// (2.0.0.10 is 20010, 2.0.1.0 is 2010): such a version is refused as malformed, and
// one seen or remembered before holds nothing back.
TEST(VersionRules, MultiDigitPartsNeverOutrankRealVersions) {
    using V = UpgradeVerdict;
    struct Case {
        const wchar_t* current;
        const wchar_t* last;
        int launcher;
        V verdict;
    };
    const Case cases[] = {
        {L"2.0.0.10", L"", 2010, V::Malformed},   // a replayed older 2.0.0.10 for a 2.0.1.0 launcher
        {L"2.0.0.10", L"", 2000, V::Malformed},
        {L"2.0.10.0", L"", 2000, V::Malformed},
        {L"10.0.0.0", L"", 2000, V::Malformed},
        {L"2.0.0.01", L"", 2000, V::Malformed},   // two digits, though worth 1
        {L"20.0.0", L"", 2000, V::Malformed},
        {L"2.0.0.1.5", L"", 2000, V::Malformed},  // a fifth part: 20015
        {L" +2.0.0.10", L"", 2000, V::Malformed},
        {L"2.0.0.12beta", L"", 2000, V::Malformed},
        {L"2.0.1.0", L"", 2000, V::Due},
        {L"2..0.1.0", L"", 2000, V::Due},         // an empty part adds no digit
        {L"2.0.0.1beta", L"", 2000, V::Due},
        {L"2.0.0.1 25", L"", 2000, V::Due},       // the number ends at the space
        {L"v2.0.0.10", L"", 2000, V::NoVersion},
        {L"2.0.1", L"", 2000, V::NotNewer},       // 201, as before
        // A 2.0.0.10 that the installer was started for holds back no real version.
        {L"2.0.1.0", L"2.0.0.10", 2000, V::Due},
        {L"2.1.0.0", L"2.0.0.10", 2000, V::Due},
        {L"3.0.0.0", L"2.0.0.10", 2000, V::Due},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(DecideUpgrade(c.current, c.last, 1, L"", c.launcher)), static_cast<int>(c.verdict))
            << testing::PrintToString(std::wstring(c.current)) << " last " << testing::PrintToString(std::wstring(c.last))
            << " launcher " << c.launcher;
    }
    // The number form stays what the login address and the reports use.
    EXPECT_EQ(VersionNumber(L"2.0.0.10"), 20010);
    EXPECT_EQ(VersionNumber(L"2.0.1.0"), 2010);

    struct Signed {
        const wchar_t* highest;
        const wchar_t* current;
        const wchar_t* highestAfter;
        bool atLeastHighest;  // with highestAfter
    };
    const Signed seen[] = {
        {L"", L"2.0.0.10", L"", false},              // never remembered
        {L"2.0.1.0", L"2.0.0.10", L"2.0.1.0", false},
        // Once a signed 2.0.0.10 was seen (and remembered by an older launcher):
        {L"2.0.0.10", L"2.0.1.0", L"2.0.1.0", true},
        {L"2.0.0.10", L"2.1.0.0", L"2.1.0.0", true},
        {L"2.0.0.10", L"3.0.0.0", L"3.0.0.0", true},
        {L"2.0.0.10", L"2.0.0.1", L"2.0.0.1", true},
    };
    for (const Signed& c : seen) {
        SCOPED_TRACE(std::wstring(c.highest) + L" " + c.current);
        std::wstring after = HighestSignedAfter(c.highest, c.current, true);
        EXPECT_EQ(after, c.highestAfter);
        EXPECT_EQ(IsAtLeastHighestSigned(c.current, after), c.atLeastHighest);
    }
}

// The installer was started for the version and this launcher is still below it:
// the upgrade did not take, and is offered again up to three starts in all.
TEST(VersionRules, UpgradeThatDidNotTakeIsOfferedAgainThreeTimesInAll) {
    using V = UpgradeVerdict;
    struct Case {
        const wchar_t* current;
        const wchar_t* last;
        int attempts;
        int launcher;
        V verdict;
    };
    const Case cases[] = {
        {L"2.0.0.1", L"", 1, 2000, V::Due},
        {L"2.0.0.1", L"2.0.0.1", 1, 2000, V::DueAgain},
        {L"2.0.0.1", L"2.0.0.1", 2, 2000, V::DueAgain},
        {L"2.0.0.1", L"2.0.0.1", 3, 2000, V::AttemptsUsed},
        {L"2.0.0.1", L"2.0.0.1", 7, 2000, V::AttemptsUsed},
        {L"2.0.0.1", L"2.0.0.1", 0, 2000, V::DueAgain},      // unknown: one start
        {L"2.0.0.1", L"2.0.0.1", 1, 2001, V::NotNewer},      // it took
        {L"2.0.0.1", L"2.0.0.2", 1, 2000, V::AlreadyStarted},
        {L"2.0.0.2", L"2.0.0.1", 3, 2000, V::Due},           // a newer one starts afresh
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(DecideUpgrade(c.current, c.last, c.attempts, L"", c.launcher)),
                  static_cast<int>(c.verdict))
            << testing::PrintToString(std::wstring(c.current)) << " last "
            << testing::PrintToString(std::wstring(c.last)) << " x" << c.attempts << " launcher " << c.launcher;
    }
}

// The count written when the installer starts: one more for the same version.
TEST(VersionRules, AttemptCountWhenTheInstallerStarts) {
    struct Case {
        const wchar_t* last;
        int attempts;
        const wchar_t* started;
        int after;
    };
    const Case cases[] = {
        {L"", 1, L"2.0.0.1", 1},         {L"2.0.0.1", 1, L"2.0.0.1", 2}, {L"2.0.0.1", 2, L"2.0.0.1", 3},
        {L"2.0.0.0", 3, L"2.0.0.1", 1},  {L"2.0.0.1", 0, L"2.0.0.1", 2}, {L"2.0.0.1", 2147483647, L"2.0.0.1", 4},
        {L"2.0.0.10", 2, L"2.0.0.1", 1}, {L"2.0.0.2", 2, L"2.0.0.1", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpgradeAttemptAfter(c.last, c.attempts, c.started), c.after) << c.last << " x" << c.attempts;
}

// The record a version file's decision is kept in: a replay is a well-formed version
// below the highest signed one seen before, and only a signed, due file that is no
// replay is offered.
TEST(VersionRules, VersionFileDecision) {
    struct Case {
        const wchar_t* current;
        const wchar_t* highest;
        bool validlySigned;
        bool replay;
        const wchar_t* highestAfter;
        bool offered;
    };
    const Case cases[] = {
        {L"2.0.0.1", L"", true, false, L"2.0.0.1", true},
        {L"2.0.0.1", L"2.0.0.2", true, true, L"2.0.0.2", false},
        {L"2.0.0.1", L"2.0.0.2", false, true, L"2.0.0.2", false},
        {L"2.0.0.2", L"2.0.0.1", true, false, L"2.0.0.2", true},
        {L"2.0.0.2", L"2.0.0.1", false, false, L"2.0.0.1", false},
        {L"2.0.0.1", L"2.0.0.1", true, false, L"2.0.0.1", true},
        {L"2.0.0.1", L"2.0.0.10", true, false, L"2.0.0.1", true},
        {L"2.0.0.10", L"2.0.0.2", true, false, L"2.0.0.2", false},
        {L"2.0.0.0", L"2.0.0.2", true, true, L"2.0.0.2", false},
    };
    for (const Case& c : cases) {
        VersionDecision d = DecideVersionFile(c.current, L"", L"", 1, c.highest, c.validlySigned, 2000);
        EXPECT_EQ(d.currentVersion, c.current);
        EXPECT_EQ(d.highestSigned, c.highest);
        EXPECT_EQ(d.validlySigned, c.validlySigned);
        EXPECT_EQ(d.replay, c.replay) << c.current << " " << c.highest;
        EXPECT_EQ(d.highestSignedAfter, c.highestAfter) << c.current << " " << c.highest;
        EXPECT_EQ(d.Offered(), c.offered) << c.current << " " << c.highest;
    }
    // The verdict is DecideUpgrade's, for the launcher given.
    VersionDecision d = DecideVersionFile(L"2.0.0.1", L"1990-1999", L"2.0.0.0", 2, L"", true, 2000);
    EXPECT_EQ(static_cast<int>(d.verdict), static_cast<int>(UpgradeVerdict::OutOfRange));
    EXPECT_FALSE(d.Due());
    d = DecideVersionFile(L"2.0.0.1", L"", L"2.0.0.1", 2, L"", true, 2000);
    EXPECT_EQ(static_cast<int>(d.verdict), static_cast<int>(UpgradeVerdict::DueAgain));
    EXPECT_EQ(d.attempts, 2);
    EXPECT_EQ(d.lastUpgradeVersion, L"2.0.0.1");
    EXPECT_TRUE(d.Offered());
    d = DecideVersionFile(L"2.0.0.1", L"", L"", 1, L"", true, 2001);
    EXPECT_EQ(d.launcher, 2001);
    EXPECT_EQ(static_cast<int>(d.verdict), static_cast<int>(UpgradeVerdict::NotNewer));
}

TEST(VersionRules, SignedText) {
    EXPECT_EQ(SignedVersionText(L"2.0.0.1", L"1990-2005", L"ab12"), "2.0.0.1\n1990-2005\nab12");
    EXPECT_EQ(SignedVersionText(L"", L"", L""), "\n\n");
    EXPECT_EQ(SignedVersionText(L"\u7248", L"", L""), "\xE7\x89\x88\n\n");
}

}  // namespace
