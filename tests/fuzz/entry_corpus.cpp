// Not a fuzz target: a generated corpus of game-entry addresses with the launcher's
// verdict on each, one JSON object a line, for a WHATWG parser to hold against
// (tests/tools/entry-corpus-check.js, run by scripts/fuzz with Node's URL).
#include <cstdio>
#include <string>
#include <vector>

#include "forms/GameEntry.h"

namespace {

void Json(std::string& out, const std::wstring& w) {
    out += '"';
    auto unit = [&](unsigned u) {
        char b[8];
        std::snprintf(b, sizeof(b), "\\u%04x", u);
        out += b;
    };
    for (wchar_t c : w) {
        unsigned long u = static_cast<unsigned long>(c);
        if (u >= 0x20 && u < 0x7f && c != L'"' && c != L'\\') {
            out += static_cast<char>(c);
        } else if (u > 0xffff) {
            unit(static_cast<unsigned>(0xd800 + ((u - 0x10000) >> 10)));
            unit(static_cast<unsigned>(0xdc00 + ((u - 0x10000) & 0x3ff)));
        } else {
            unit(static_cast<unsigned>(u));
        }
    }
    out += '"';
}

struct Site {
    const wchar_t* game;
    const wchar_t* login;
    const wchar_t* host;  // the game site's host, as written
};

}  // namespace

int main() {
    const Site sites[] = {
        {L"http://game.example", L"http://localhost:8731/login", L"game.example"},
        {L"https://game.example", L"", L"game.example"},
        {L"http://127.0.0.1:8731", L"http://localhost:8731/login", L"127.0.0.1"},
        {L"http://10.0.0.9", L"", L"10.0.0.9"},
        {L"http://[::1]:8731", L"", L"[::1]"},
        {L"http://s9.example9", L"https://login.example/x", L"s9.example9"},
    };
    // What may stand between a foreign host and the site's: every ASCII character,
    // percent-encoded delimiters, and the full-width and compatibility forms that
    // IDNA maps to delimiters.
    std::vector<std::wstring> between;
    for (wchar_t c = 0; c < 0x80; ++c) between.push_back(std::wstring(1, c));
    for (const wchar_t* p : {L"%00", L"%2f", L"%2F", L"%5c", L"%3f", L"%23", L"%40", L"%20", L"%2e", L"%3a", L"%25", L"%"})
        between.push_back(p);
    for (wchar_t c : {0xff0f, 0xff3c, 0xff1f, 0xff03, 0xff20, 0x2100, 0x2101, 0x2105, 0x2047, 0xfe56, 0xfe6b, 0x3002,
                      0xff0e, 0xff61, 0x00a0, 0x200b, 0x00ad, 0x2024, 0xfe52, 0x2488, 0x24b6, 0x0130, 0x212a, 0xfeff,
                      0x180e, 0x2e2e, 0xd800, 0xdfff, 0x0080, 0x009f})
        between.push_back(std::wstring(1, c));
    const std::wstring tails[] = {L"/entergame_pc.php?sid=1", L"/x/entergame_pc.php?", L":8731/entergame_pc.php?sid=1",
                                  L"./entergame_pc.php?sid=1", L"\\entergame_pc.php?sid=1", L"#/entergame_pc.php?sid=1"};
    std::string line;
    long lines = 0;
    auto emit = [&](const Site& s, const std::wstring& address) {
        const GameEntryCheck check = CheckGameEntry(address, s.game, s.login);
        line.clear();
        line += "{\"address\":";
        Json(line, address);
        line += ",\"site\":";
        Json(line, s.game);
        line += ",\"login\":";
        Json(line, s.login);
        line += ",\"entry\":";
        line += check.entry ? "true" : "false";
        line += ",\"host\":";
        Json(line, check.host);
        line += "}\n";
        std::fputs(line.c_str(), stdout);
        ++lines;
    };
    for (const Site& s : sites) {
        const std::wstring host = s.host;
        std::vector<std::wstring> hosts;
        for (const std::wstring& x : between) {
            hosts.push_back(L"evil.com" + x + L"." + host);
            hosts.push_back(L"evil.com" + x + host);
            hosts.push_back(host + x + L"evil.com");
            hosts.push_back(L"s1" + x + L"." + host);
            hosts.push_back(L"x@evil.com" + x + L"@" + host);
            hosts.push_back(L"evil.com" + x + L"@" + host);
            hosts.push_back(host + x + L"@evil.com");
            hosts.push_back(L"[::1]" + x + L"." + host);
            hosts.push_back(x + host);
        }
        for (const wchar_t* form :
             {L"", L"x.", L"X.", L"s-1.", L"-.", L"a..", L".", L"xn--80ak6aa92e.", L"0.", L"9.", L"0x.", L"0x9.", L"1.2.",
              L"player@", L"player:secret@", L"a@b@", L"@", L":@", L"game.example\\@", L"%40@", L"u%00@"})
            hosts.push_back(form + host);
        for (const wchar_t* form : {L".", L"..", L":", L":0", L":65535", L":65536", L":8731x", L":-1", L":+80", L"\\@evil.com",
                                    L"@evil.com", L":80@evil.com", L"]", L"[", L"%2e", L".evil.com", L"\\x"})
            hosts.push_back(host + form);
        // IPv4 and IPv6 literals in their other spellings.
        for (const wchar_t* form : {L"127.1", L"0x7f.0.0.1", L"0177.0.0.1", L"2130706433", L"127.0.0.01", L"127.0.0.1.",
                                    L"127.0.0.1..", L"127.0.0.256", L"10.0.0.09", L"010.0.0.9", L"10.0.9", L"167772169",
                                    L"[::1]", L"[0:0:0:0:0:0:0:1]", L"[::0001]", L"[::1]:8731", L"[::1].", L"[::1%25lo]",
                                    L"[::ffff:127.0.0.1]", L"[::ffff:7f00:1]", L"[::1::]", L"[1:2:3:4:5:6:7:8:9]", L"[::1",
                                    L"::1", L"[::127.0.0.1]", L"[0::1]", L"[::]", L"x.127.0.0.1", L"x.10.0.0.9", L"x.[::1]"})
            hosts.push_back(form);
        for (const std::wstring& h : hosts)
            for (const std::wstring& tail : tails)
                for (const wchar_t* scheme : {L"http://", L"https://", L"HTTP://", L"http:/", L"http:\\\\", L"http:///"})
                    emit(s, scheme + h + tail);
    }
    std::fprintf(stderr, "entry corpus: %ld addresses\n", lines);
    return 0;
}
