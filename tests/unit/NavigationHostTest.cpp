// Which host an address is on, read the way address parsers read it, and the
// addresses that carry control characters past the browser's own clean-up.
#include <gtest/gtest.h>

#include <string>

#include "StandInHost.h"
#include "browser/NavigationPolicy.h"

namespace {

// A literal with its NULs.
template <size_t N>
std::wstring Text(const wchar_t (&s)[N]) {
    return std::wstring(s, N - 1);
}

// A NUL or another C0 control left after the clean-up (tabs and line breaks
// dropped, spaces and controls in front skipped) is read differently by each
// parser that meets it: no such address goes anywhere.
TEST(NavigationHost, ControlCharactersInsideAnAddressAreRefused) {
    const std::wstring refused[] = {
        Text(L"http://x@127.0.0.2:8731\0@a.localhost:8731/entergame_pc.php?sid=nul"),
        Text(L"http://game.example/\0"),
        L"http://game.example/\x01",
        L"https://evil.example\x1f.game.example/",
        L"http://game.example/page?x=\x1b[0m",
        L"javascript:\x07void(0)",
        L"about:blank#\x0b",
    };
    for (const std::wstring& a : refused) {
        EXPECT_TRUE(IsRefusedNavigation(a)) << Ascii(a);
        EXPECT_EQ(RefusedSchemeText(a), L"control character") << Ascii(a);
    }
    // What the clean-up removes is no control of the address.
    for (const wchar_t* a : {L" \x01\x1fhttp://game.example/", L"http://game.\texample/\r\n", L"http://game.example/a b"})
        EXPECT_TRUE(IsAllowedNavigation(a)) << Ascii(a);
}

TEST(NavigationHost, OnlyWellFormedHostsAreRead) {
    struct Case {
        const wchar_t* address;
        const wchar_t* host;
    };
    const Case cases[] = {
        {L"http://game.example/x", L"game.example"},
        {L"HTTPS://Game.Example./x", L"game.example"},
        {L"http://player@game.example:8080/x", L"game.example"},
        {L"http://player:secret@game.example/x", L"game.example"},
        {L"http://s-1.game-2.example?x", L"s-1.game-2.example"},
        {L"http://game.example#x", L"game.example"},
        {L"http://game.example", L"game.example"},
        {L"http://127.0.0.1:8731/x", L"127.0.0.1"},
        {L"http://10.0.0.9./", L"10.0.0.9"},
        {L"http://[::1]:8731/x", L"[::1]"},
        {L"http://[2001:DB8::A:1]/", L"[2001:db8::a:1]"},
        {L"http://[::ffff:127.0.0.1]/", L"[::ffff:127.0.0.1]"},
        {L"http://a.0xg/", L"a.0xg"},
        // Nothing that one parser reads as one host and another as another.
        {L"http://game.example\\@evil.example/", L""},
        {L"http://game.example\\x", L""},
        {L"http://a@b@game.example/", L""},
        {L"http:\\\\game.example/", L""},
        {L"http:/game.example/", L""},
        {L"http:game.example", L""},
        {L"http:///game.example/", L""},
        {L"http://a b.example/", L""},
        {L"http://a%2eb.example/", L""},
        {L"http://a..example/", L""},
        {L"http://.example/", L""},
        {L"http://game.example../", L""},
        {L"http://game_1.example/", L""},
        {L"http://xn--abc.example/", L""},
        {L"http://XN--abc.example/", L""},
        {L"http://game.example:/", L""},
        {L"http://game.example:65536/", L""},
        {L"http://game.example:8a/", L""},
        {L"http://game.example:-1/", L""},
        {L"http://[::1]./", L""},
        {L"http://[::1].game.example/", L""},
        {L"http://[::1/", L""},
        {L"http://[::1::2]/", L""},
        {L"http://[1:2:3:4:5:6:7:8:9]/", L""},
        {L"http://[fe80::1%25eth0]/", L""},
        {L"http://[12345::]/", L""},
        // A last label that reads as a number makes the host an IPv4 literal.
        {L"http://x.10.0.0.9/", L""},
        {L"http://1.2.3/", L""},
        {L"http://123/", L""},
        {L"http://010.0.0.1/", L""},
        {L"http://256.0.0.1/", L""},
        {L"http://1.2.3.4.5/", L""},
        {L"http://a.0x1f/", L""},
        {L"http://a.0x/", L""},
        {L"http://", L""},
        {L"ftp://game.example/", L""},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(WebHost(c.address), c.host) << Ascii(c.address);
}

// An address literal has no subdomains: a site on 10.0.0.9 does not own x.10.0.0.9.
TEST(NavigationHost, AddressLiteralsHaveNoSubdomains) {
    struct Case {
        const wchar_t* host;
        const wchar_t* site;
        bool onSite;
    };
    const Case cases[] = {
        {L"10.0.0.9", L"10.0.0.9", true},
        {L"x.10.0.0.9", L"10.0.0.9", false},
        {L"a.99.199.9.9", L"99.199.9.9", false},
        {L"x.127.0.0.1", L"127.0.0.1", false},
        {L"x.[::1]", L"[::1]", false},
        {L"s1.game.example", L"game.example", true},
        {L"s1.game9.example9", L"game9.example9", true},
        {L"evilgame.example", L"game.example", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsHostOfSite(c.host, c.site), c.onSite) << Ascii(c.host) << " " << Ascii(c.site);
}

}  // namespace
