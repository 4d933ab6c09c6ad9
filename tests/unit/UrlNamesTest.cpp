/*
 * Two independent tables pin down how a file name is cut out of a URL and which names count as
 * plain. Each row is one input with its expected answer, so a new rule needs only a new row.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/UrlNames.h"

namespace {

TEST(UrlNames, LastPathSegmentDropsQueryAndFragment) {
    struct Case {
        const wchar_t* url;
        // Empty when the URL ends in a slash, has no path after the host, or lacks a scheme, as
        // bare "app.ini" does.
        const wchar_t* segment;
    } cases[] = {
        {L"http://dl.example.com/Quovi/orv/official/app.ini", L"app.ini"},
        {L"http://h/app.ini?v=2", L"app.ini"},
        {L"http://h/app.ini#top", L"app.ini"},
        {L"http://h/a/b?next=/x/y.exe", L"b"},
        {L"http://h/dir/", L""},
        {L"http://h", L""},
        {L"http://h?x=/a", L""},
        {L"", L""},
        {L"app.ini", L""},
    };
    // EXPECT rather than ASSERT, so a failing row is reported with its URL and later rows still
    // run.
    for (const Case& c : cases) EXPECT_EQ(LastPathSegment(c.url), c.segment) << c.url;
}

// Device names match in either case and on the whole part before the first dot, so "LPT³.tar.gz"
// is refused while "com10" and "console" pass.
TEST(UrlNames, OnlyPlainNamesInsideTheFolder) {
    struct Case {
        const wchar_t* name;
        bool plain;
    } cases[] = {
        {L"app.ini", true},
        {L"Setup_Quoviorv.exe", true},
        {L"%2e%2e", true},  // not decoded: a literal name
        {L"配置.ini", true},
        {L"", false},
        {L".", false},
        {L"..", false},
        {L"a:b", false},
        {L"a\\b", false},
        {L"a/b", false},
        {L"a*b", false},
        {L"a?b", false},
        {L"a\"b", false},
        {L"a<b", false},
        {L"a|b", false},
        {L"a\tb", false},
        {L"app.ini.", false},
        {L"app ", false},
        {L"CON", false},
        {L"nul.txt", false},
        {L"com1.ini", false},
        {L"LPT9", false},
        {L"com10", true},
        // Windows reserves the superscript digits too, with or without an extension.
        {L"COM\u00B9", false},
        {L"com\u00B2", false},
        {L"Com\u00B3.txt", false},
        {L"LPT\u00B9", false},
        {L"lpt\u00B2.ini", false},
        {L"LPT\u00B3.tar.gz", false},
        {L"COM\u00B9 .txt", false},
        {L"COM\u2074", true},  // only 1, 2 and 3 have superscripts in Latin-1
        {L"COM\u00B9\u00B9", true},
        {L"console", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
}

}  // namespace
