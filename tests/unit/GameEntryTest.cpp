// The game entry's address rule: a host that every parser reads alike, the entry
// page itself and no weaker scheme than the configured sites'.
#include <gtest/gtest.h>

#include <string>

#include "StandInHost.h"
#include "forms/GameEntry.h"

namespace {

const wchar_t kSite[] = L"http://game.example";
const wchar_t kLogin[] = L"http://localhost:8731/login";

// What lies between a foreign host and the site's name, in the forms that a
// scanner stopping at "/ \ ? #" took for part of one host.
TEST(GameEntryHost, NothingBetweenAForeignHostAndTheSiteMakesAnEntry) {
    const std::wstring between[] = {
        std::wstring(1, L'\0'), L" ", L"\x01", L"\x08", L"\x1f", L"\x7f",
        L"%00", L"%2f", L"%5c", L"%3f", L"%23", L"%40", L"%20",
        L"<", L"|", L"^", L">", L"\"", L"`", L"{", L"}",
        // Full-width and compatibility forms of / \ ? # @, which IDNA maps to them.
        L"\xff0f", L"\xff3c", L"\xff1f", L"\xff03", L"\xff20",
        L"\x2100", L"\x2101", L"\x2105", L"\x2047", L"\xfe56",
    };
    for (const std::wstring& x : between) {
        const std::wstring address = L"http://evil.com" + x + L".game.example/entergame_pc.php?sid=1";
        EXPECT_FALSE(IsGameEntry(address, kSite, kLogin)) << Ascii(address) << " U+" << std::hex << int(x[0]);
    }
    const std::wstring others[] = {
        L"http://[::1].game.example/entergame_pc.php?sid=1",
        L"http://[::1].localhost:8731/entergame_pc.php?sid=1",
        // WinINet reads the host after the "@", urlmon and the check before it.
        L"http://game.example\\@evil.com/entergame_pc.php?sid=1",
        L"http://localhost:8731\\@127.0.0.2:8731/entergame_pc.php?sid=1",
        std::wstring(L"http://x@127.0.0.2:8731") + L'\0' + L"@a.localhost:8731/entergame_pc.php?sid=nul",
        L"http://a@b@game.example/entergame_pc.php?sid=1",
        L"http://game.example:/entergame_pc.php?sid=1",
        L"http://game.example:99999/entergame_pc.php?sid=1",
        L"http://xn--80ak6aa92e.game.example/entergame_pc.php?sid=1",
        L"http://s1..game.example/entergame_pc.php?sid=1",
        L"http:\\\\game.example\\entergame_pc.php?sid=1",
    };
    for (const std::wstring& address : others) EXPECT_FALSE(IsGameEntry(address, kSite, kLogin)) << Ascii(address);
    // The site's own hosts still enter.
    for (const wchar_t* address : {L"http://game.example/entergame_pc.php?sid=1", L"http://s1.game.example:80/x/entergame_pc.php?sid=1",
                                   L"http://player@s1.game.example/entergame_pc.php?sid=1", L"http://LocalHost:8731/entergame_pc.php?sid=1",
                                   L"http://a.localhost./entergame_pc.php?"})
        EXPECT_TRUE(IsGameEntry(address, kSite, kLogin)) << Ascii(address);
}

// The entry is the page entergame_pc.php with a query, not a mention of it.
TEST(GameEntryHost, OnlyTheEntryPageItselfEnters) {
    struct Case {
        const wchar_t* address;
        bool enters;
    };
    const Case cases[] = {
        {L"http://game.example/entergame_pc.php?sid=1", true},
        {L"http://game.example/game/s1/entergame_pc.php?sid=1&server=s1", true},
        {L"http://game.example/entergame_pc.php?", true},
        {L"http://game.example/entergame_pc.php?sid=1#top", true},
        {L"http://game.example/redirect?to=/x&x=entergame_pc.php?sid=1", false},
        {L"http://game.example/page?title=game&entergame_pc.php?sid=1", false},
        {L"http://game.example/xentergame_pc.php?sid=1", false},
        {L"http://game.example/a#/entergame_pc.php?sid=1", false},
        {L"http://game.example/entergame_pc.php/?sid=1", false},
        {L"http://game.example/entergame_pc.php", false},
        {L"http://game.example/entergame_pc.php#?sid=1", false},
        {L"http://game.example/a\\entergame_pc.php?sid=1", false},
        {L"http://game.example?entergame_pc.php?sid=1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsGameEntry(c.address, kSite, kLogin), c.enters) << Ascii(c.address);
}

// Where the configured game or login site is https, a plain http entry would
// hand the game's session to the network.
TEST(GameEntryHost, AnHttpsSiteEntersOnlyOverHttps) {
    struct Case {
        const wchar_t* site;
        const wchar_t* login;
        const wchar_t* address;
        bool enters;
    };
    const Case cases[] = {
        {L"https://game.example", L"", L"https://game.example/entergame_pc.php?sid=1", true},
        {L"https://game.example", L"", L"http://game.example/entergame_pc.php?sid=1", false},
        {L"https://game.example", L"", L"HTTP://s1.game.example/entergame_pc.php?sid=1", false},
        {L"http://game.example", L"https://login.example/", L"https://game.example/entergame_pc.php?sid=1", true},
        {L"http://game.example", L"https://login.example/", L"http://game.example/entergame_pc.php?sid=1", false},
        {L"http://game.example", L"https://login.example/", L"http://login.example/entergame_pc.php?sid=1", false},
        {L"http://game.example", L"http://login.example/", L"http://login.example/entergame_pc.php?sid=1", true},
        {L"http://game.example", L"", L"https://game.example/entergame_pc.php?sid=1", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsGameEntry(c.address, c.site, c.login), c.enters) << Ascii(c.site) << " " << Ascii(c.address);
}

// The platform's reading of a host, in its own spelling, against the check's.
TEST(GameEntryHost, ThePlatformsHostIsComparedAsAHost) {
    struct Case {
        const wchar_t* checked;
        const wchar_t* platform;
        bool same;
    };
    const Case cases[] = {
        {L"game.example", L"game.example", true},
        {L"game.example", L"Game.Example", true},
        {L"game.example", L"game.example.", true},
        {L"[::1]", L"::1", true},
        {L"[::1]", L"[::1]", true},
        {L"127.0.0.1", L"127.0.0.1", true},
        {L"game.example", L"evil.com", false},
        {L"game.example", L"", false},
        {L"", L"", false},
        {L"127.0.0.1", L"127.0.0.2", false},
        {L"a.localhost", L"127.0.0.2", false},
        {L"[::1]", L"::2", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSameHost(c.checked, c.platform), c.same) << Ascii(c.checked) << " " << Ascii(c.platform);
}

}  // namespace
