// urlmon's own reading of an address, loaded late, as the game entry's second gate.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "win/UrlMon.h"

namespace {

TEST(UrlMonHost, TheHostIsUrlmonsReading) {
    struct Case {
        const wchar_t* address;
        const wchar_t* host;
        bool secure;
    };
    const Case cases[] = {
        {L"http://game.example/entergame_pc.php?sid=1", L"game.example", false},
        {L"HTTPS://Game.Example:8443/x", L"game.example", true},
        {L"http://player@127.0.0.1:8731/x", L"127.0.0.1", false},
        // Measured: urlmon ends the host at the backslash, where WinINet reads "b.example".
        {L"http://a.example\\@b.example/", L"a.example", false},
    };
    for (const Case& c : cases) {
        std::wstring host = L"kept";
        bool secure = !c.secure;
        ASSERT_EQ(win::UriHost(c.address, host, secure), S_OK) << static_cast<const void*>(c.address);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(secure, c.secure);
    }
    std::wstring host;
    bool secure = false;
    EXPECT_EQ(win::UriHost(L"http://[::1]:8731/", host, secure), S_OK);
    EXPECT_NE(host.find(L"::1"), std::wstring::npos);
}

// Nothing read is nothing given: a NUL (which urlmon would stop at) and no address.
TEST(UrlMonHost, WhatUrlmonCannotReadGivesNoHost) {
    for (const std::wstring& address : {std::wstring(L"http://x@127.0.0.2:8731") + L'\0' + L"@a.localhost/", std::wstring(L""),
                                        std::wstring(L"not an address"),
                                        // Measured: a "%" that starts no escape, which WHATWG parsers encode.
                                        std::wstring(L"http://x%@game.example/entergame_pc.php?sid=1")}) {
        std::wstring host = L"kept";
        bool secure = true;
        EXPECT_TRUE(FAILED(win::UriHost(address, host, secure)));
        EXPECT_TRUE(host.empty());
        EXPECT_FALSE(secure);
    }
}

}  // namespace
