/*
 * Pins down the exact results of the text helpers: replacing and removing, UTF-8 and percent
 * encoding, splitting, number parsing, hex and GUID text, command line and path handling. Most
 * tests walk a table of inputs and expected outputs and print the input on failure, so a new edge
 * case is usually one more row. The helpers are called directly with no shared state, so the tests
 * can run in any order. The rows with empty, malformed or oversized input record behaviour that
 * callers may depend on.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "state/Paths.h"
#include "state/StringUtil.h"

namespace {

// Shared by the ReplaceAll and RemoveAllNested tables. The latter takes no replacement, so its
// rows leave that field null and it is not read.
struct ReplaceCase {
    const wchar_t* text;
    const wchar_t* find;
    const wchar_t* replacement;
    const wchar_t* expected;
};

TEST(ReplaceAll, Table) {
    // The search continues behind the text just inserted, not inside it. That is why "aaa" with
    // "a" replaced by "aa" ends at six characters instead of growing without end.
    const ReplaceCase cases[] = {
        {L"2014-03-05", L"-", L"", L"20140305"},
        {L"20140305", L"-", L"", L"20140305"},
        {L"aXbXc", L"X", L"XX", L"aXXbXXc"},  // replacement holds the text: one pass, no loop
        {L"aaa", L"a", L"aa", L"aaaaaa"},
        {L"abab", L"ab", L"", L""},
        {L"", L"x", L"y", L""},
        {L"quovinet quovinetquovinet", L"quovinet", L"Quovi", L"Quovi QuoviQuovi"},
        {L"Quovinet", L"quovinet", L"Quovi", L"Quovinet"},  // case-sensitive
        {L"abc", L"", L"x", L"abc"},                          // empty find is refused
    };
    for (const ReplaceCase& c : cases)
        EXPECT_EQ(ReplaceAll(c.text, c.find, c.replacement), c.expected) << c.text << " / " << c.find;
}

// A large input made only of matches. An approach that shifts the rest of the text at each
// replacement would become very slow here, because there are 524,288 of them.
TEST(ReplaceAll, FourMebibytesOfMatches) {
    std::wstring text;
    for (int i = 0; i < (1 << 19); ++i) text += L"quovinet";  // 4 Mi characters
    std::wstring result = ReplaceAll(text, L"quovinet", L"Quovi");
    // Eight characters become five in each of the 2^19 copies, giving 2,621,440. The length is
    // checked first, so the loop below can compare whole five-character pieces.
    ASSERT_EQ(result.size(), 5u << 19);
    for (size_t i = 0; i < result.size(); i += 5) ASSERT_EQ(result.compare(i, 5, L"Quovi"), 0) << i;
}

TEST(RemoveAllNested, Table) {
    // Removal goes on when the parts around a removed piece join into a new match. In the second
    // row, taking out the inner "&regtimes=1" leaves "&reg" and "times=1", which together form the
    // text again and go too. The third row keeps "x&re", as nothing after it completes another
    // match. An empty search text changes nothing.
    const ReplaceCase cases[] = {
        {L"a&regtimes=1b", L"&regtimes=1", nullptr, L"ab"},
        {L"&reg&regtimes=1times=1", L"&regtimes=1", nullptr, L""},
        {L"x&re&reg&regtimes=1times=1", L"&regtimes=1", nullptr, L"x&re"},
        {L"aabb", L"ab", nullptr, L""},  // "a(ab)b" closes around the inner one
        {L"abab", L"ab", nullptr, L""},
        {L"ba", L"ab", nullptr, L"ba"},
        {L"abc", L"", nullptr, L"abc"},
    };
    for (const ReplaceCase& c : cases) EXPECT_EQ(RemoveAllNested(c.text, c.find), c.expected) << c.text;
}

TEST(Utf8Encode, Utf16OnEveryPlatform) {
    // The pair D83D DE00 stands for 0x10000 + (0x3D << 10) + 0x200 = U+1F600, which takes four
    // bytes. The two halves must be joined before encoding, not encoded one by one.
    EXPECT_EQ(Utf8Encode(std::u16string(u"\xD83D\xDE00")), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8Encode(std::u16string(u"a\xD83D")), "a\xEF\xBF\xBD");  // high surrogate at the end
    // A low surrogate followed by a high one is no pair, so each becomes its own replacement
    // character U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(Utf8Encode(std::u16string(u"\xDE00\xD83D")), "\xEF\xBF\xBD\xEF\xBF\xBD");  // wrong order
    // The values sit on the edges of the encoded lengths: 7F is the last with one byte, 80 and 7FF
    // the first and last with two, 800 and FFFF the first and last with three.
    EXPECT_EQ(Utf8Encode(std::u16string(u"\x7F\x80\x7FF\x800\xFFFF")),
              "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF");
    // Windows' wide text is the same UTF-16.
    EXPECT_EQ(Utf8Encode(std::wstring(L"\U0001F600")), "\xF0\x9F\x98\x80");
}

TEST(SplitString, Table) {
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> pieces;
    };
    // A separator ends a piece, and text after the last one counts only if it is not empty. So
    // "1,,2," gives three pieces and not four, "," gives one empty piece, and an empty text gives
    // none.
    const Case cases[] = {
        {L"1,,2,", {L"1", L"", L"2"}},
        {L"", {}},
        {L",", {L""}},
        {L"a", {L"a"}},
        {L",a", {L"", L"a"}},
        {L"1000,2000", {L"1000", L"2000"}},
    };
    for (const Case& c : cases) {
        // A new list for each row, because SplitString adds to the list it is given, as the next
        // test shows.
        std::list<std::wstring> out;
        SplitString(L',', c.text, out);
        EXPECT_EQ(std::vector<std::wstring>(out.begin(), out.end()), c.pieces) << c.text;
    }
}

// Existing entries stay in front and are not cleared, so a caller that wants only the new pieces
// must pass an empty list.
TEST(SplitString, AppendsToExistingList) {
    std::list<std::wstring> out = {L"x"};
    SplitString(L',', L"a,b", out);
    EXPECT_EQ(std::vector<std::wstring>(out.begin(), out.end()), (std::vector<std::wstring>{L"x", L"a", L"b"}));
}

TEST(ParseInt, Table) {
    struct Case {
        const wchar_t* text;
        int expected;
    };
    // Leading white space and one sign are accepted, then digits up to the first other character;
    // without a digit directly after the sign the result is 0. Values out of range stop at the
    // limits of int and do not wrap. The smallest int is written as a subtraction because
    // 2147483648 itself does not fit an int.
    const Case cases[] = {
        {L"", 0},           {L"abc", 0},         {L"12abc", 12},      {L"  42", 42},
        {L"\t-7x", -7},     {L"+5", 5},          {L"-", 0},           {L"+", 0},
        {L"- 5", 0},        {L"2000", 2000},     {L"007", 7},         {L"2147483647", 2147483647},
        {L"99999999999999999999", 2147483647},   {L"-99999999999", -2147483647 - 1},
        {L"1.5", 1},        {L" \r\n 3", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseInt(c.text), c.expected) << c.text;
}

TEST(HexText, ToHexString) {
    unsigned char zeros[16] = {};
    EXPECT_EQ(ToHexString(zeros), std::wstring(32, L'0'));
    // Covers bytes below 0x10, which must keep their leading zero, and bytes from 0x80 up, which
    // would come out wrong if treated as signed. The digits are lower case, two per byte.
    unsigned char bytes[16] = {0x00, 0x01, 0x7f, 0x80, 0xff, 0xab, 0xcd, 0xef, 0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
    EXPECT_EQ(ToHexString(bytes), L"00017f80ffabcdef1032547698badcfe");
}

TEST(HexText, FormatGuidText) {
    // The fourth group is made of the first two tail bytes and the last group of the other six.
    // The digits are upper case here, unlike in ToHexString, and each group is padded to its full
    // width, as the all-zero case shows.
    const unsigned char tail[8] = {0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67};
    EXPECT_EQ(FormatGuidText(0x0123abcdUL, 0x4567, 0x89ef, tail), L"0123ABCD-4567-89EF-89AB-CDEF01234567");
    const unsigned char zeros[8] = {};
    EXPECT_EQ(FormatGuidText(0, 0, 0, zeros), L"00000000-0000-0000-0000-000000000000");
}

TEST(PercentEncode, Table) {
    struct Case {
        const wchar_t* text;
        const wchar_t* expected;
    };
    // Letters, digits and "-._~" pass unchanged. Anything else is turned into UTF-8 first and each
    // byte is written as % and two upper-case digits, so one character can give up to twelve. A
    // space becomes %20 and not "+", and "%" itself is encoded, so text encoded twice changes
    // twice.
    const Case cases[] = {
        {L"", L""},
        {L"s12", L"s12"},
        {L"Az09-._~", L"Az09-._~"},
        {L"a&b=c", L"a%26b%3Dc"},
        {L"x y+z#?/", L"x%20y%2Bz%23%3F%2F"},
        {L"%", L"%25"},
        {L"\u5f20\u4e09", L"%E5%BC%A0%E4%B8%89"},
        {L"\U0001F600", L"%F0%9F%98%80"},
        {L"\xD800", L"%EF%BF%BD"},  // lone surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(PercentEncode(c.text), c.expected) << c.text;
}

// The switch is looked for as plain, case-sensitive text anywhere in the command line, without
// splitting it into arguments. A null command line holds no switch.
TEST(CommandLineSwitch, Table) {
    struct Case {
        const wchar_t* commandLine;
        const wchar_t* sw;
        bool expected;
    };
    const Case cases[] = {
        {L"\"C:\\q\\QuoviTarnlet.exe\" /setupsucc", L"/setupsucc", true},
        {L"\"C:\\q\\QuoviTarnlet.exe\" /setupsuccess", L"/setupsucc", true},  // a longer word still holds it
        {L"\"C:\\q\\QuoviTarnlet.exe\" /SETUPSUCC", L"/setupsucc", false},
        {L"\"C:\\q\\QuoviTarnlet.exe\"", L"/setupsucc", false},
        {L"x/uninstallsucc", L"/uninstallsucc", true},
        {L"\"C:\\a/setupsucc\\QuoviTarnlet.exe\"", L"/setupsucc", true},  // the program path counts too
        {nullptr, L"/setupsucc", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLineHasSwitch(c.commandLine, c.sw), c.expected) << (c.commandLine ? c.commandLine : L"(null)");
}

TEST(AddTrailingBackslash, Table) {
    // An empty path stays empty: a lone backslash would mean the root of the current drive. Only a
    // backslash counts as an ending, so a final "/" still gets one added.
    EXPECT_EQ(AddTrailingBackslash(L""), L"");
    EXPECT_EQ(AddTrailingBackslash(L"C:\\a"), L"C:\\a\\");
    EXPECT_EQ(AddTrailingBackslash(L"C:\\a\\"), L"C:\\a\\");
    EXPECT_EQ(AddTrailingBackslash(L"C:\\a/"), L"C:\\a/\\");
}

// Only a full path on a drive comes out, without its quotes.
TEST(AbsoluteProgramPath, Table) {
    // With an opening quote, the path runs to the closing one and any arguments behind it are
    // dropped. Without quotes the whole text is the path, less the blanks at its end, so spaces
    // inside are kept. An empty result marks a refusal, as for a missing closing quote, a stray
    // quote, a network path, a bare drive root, or "C:iexplore.exe", which depends on the drive's
    // current folder.
    struct Case {
        const wchar_t* registered;
        const wchar_t* path;
    } cases[] = {
        {L"C:\\Program Files\\Internet Explorer\\iexplore.exe", L"C:\\Program Files\\Internet Explorer\\iexplore.exe"},
        {L"\"C:\\Program Files\\Internet Explorer\\iexplore.exe\"", L"C:\\Program Files\\Internet Explorer\\iexplore.exe"},
        {L"  \"d:\\ie\\iexplore.exe\" -nohome", L"d:\\ie\\iexplore.exe"},
        {L"C:\\ie\\iexplore.exe  ", L"C:\\ie\\iexplore.exe"},
        {L"iexplore.exe", L""},
        {L"ie\\iexplore.exe", L""},
        {L"\\ie\\iexplore.exe", L""},
        {L"\\\\host\\share\\iexplore.exe", L""},
        {L"C:iexplore.exe", L""},
        {L"C:\\", L""},
        {L"\"C:\\ie\\iexplore.exe", L""},
        {L"C:\\ie\"x\\iexplore.exe", L""},
        {L"1:\\ie\\iexplore.exe", L""},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(AbsoluteProgramPath(c.registered), c.path) << testing::PrintToString(std::wstring(c.registered));
}

}  // namespace
