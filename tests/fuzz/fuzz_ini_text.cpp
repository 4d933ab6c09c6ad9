// The settings file's text: setting a key changes exactly the line the rules name
// (or adds one line, or one section, at the end) and nothing else; the rendering is
// every section's header and lines, each ended by CR LF; the zero list splits as
// the profile functions hand it out. The run counter follows its rule, checked
// against a reading of the digits by the standard library. A file's text parses
// into lines without blanks around them, the same again once rendered and parsed,
// and a value read as an integer is what the standard library reads.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>

#include "FuzzSupport.h"
#include "app/RunCount.h"
#include "state/IniText.h"

namespace {

bool Blank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring Trimmed(const std::wstring& s) {
    size_t a = 0, b = s.size();
    while (a < b && Blank(s[a])) ++a;
    while (b > a && Blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// ASCII letters alike in either case, every other character only itself.
bool Alike(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'a' && x <= L'z') x -= 32;
        if (y >= L'a' && y <= L'z') y -= 32;
        if (x != y) return false;
    }
    return true;
}

std::wstring KeyOf(const std::wstring& line) {
    size_t eq = line.find(L'=');
    return Trimmed(eq == std::wstring::npos ? line : line.substr(0, eq));
}

int ReferenceRunCount(bool stored, const std::wstring& text) {
    if (!stored) return 1;
    std::wstring t = text;
    size_t i = 0;
    while (i < t.size() && Blank(t[i])) ++i;
    std::string digits;
    while (i < t.size() && t[i] >= L'0' && t[i] <= L'9') digits += static_cast<char>(t[i++]);
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    if (digits.empty() || digits.size() > 10) return 2;
    long long v = std::strtoll(digits.c_str(), nullptr, 10);
    if (v < 1 || v > 2147483647LL) return 2;
    return v == 2147483647LL ? 2147483647 : static_cast<int>(v + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    bool stored = in.ConsumeBool();
    std::wstring counter = fuzz::TakeWide(in, 24);
    FUZZ_CHECK(RunCountAfter(stored, counter) == ReferenceRunCount(stored, counter));

    std::vector<IniSection> sections;
    int count = in.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < count; ++i) {
        IniSection s{fuzz::TakeWide(in, 12), {}};
        int lines = in.ConsumeIntegralInRange<int>(0, 4);
        for (int j = 0; j < lines; ++j) s.lines.push_back(fuzz::TakeWide(in, 24));
        sections.push_back(s);
    }
    std::wstring section = fuzz::TakeWide(in, 12), key = fuzz::TakeWide(in, 12), value = fuzz::TakeWide(in, 24);
    key = Trimmed(key);
    if (key.empty() || key.find(L'=') != std::wstring::npos) return 0;  // the launcher's keys are names

    std::vector<IniSection> after = sections;
    SetIniValue(after, section, key, value);
    // Where the rules say the value goes.
    size_t si = 0;
    while (si < sections.size() && !Alike(sections[si].name, section)) ++si;
    if (si == sections.size()) {
        FUZZ_CHECK(after.size() == sections.size() + 1);
        FUZZ_CHECK(after.back().name == section && after.back().lines.size() == 1);
        FUZZ_CHECK(after.back().lines[0] == key + L"=" + value);
    } else {
        FUZZ_CHECK(after.size() == sections.size());
        const std::vector<std::wstring>& old = sections[si].lines;
        const std::vector<std::wstring>& now = after[si].lines;
        size_t li = 0;
        while (li < old.size() && !Alike(KeyOf(old[li]), key)) ++li;
        if (li == old.size()) {
            FUZZ_CHECK(now.size() == old.size() + 1 && now.back() == key + L"=" + value);
            FUZZ_CHECK(std::equal(old.begin(), old.end(), now.begin()));
        } else {
            FUZZ_CHECK(now.size() == old.size());
            for (size_t j = 0; j < old.size(); ++j)
                FUZZ_CHECK(j == li ? now[j] == KeyOf(old[j]) + L"=" + value : now[j] == old[j]);
        }
    }
    for (size_t i = 0; i < sections.size(); ++i)
        if (i != si) FUZZ_CHECK(after[i].name == sections[i].name && after[i].lines == sections[i].lines);

    std::wstring text = RenderIni(after);
    std::wstring expected;
    for (const IniSection& s : after) {
        // Lines before the first section (a first section without a name) stand alone.
        if (!(s.name.empty() && &s == &after.front())) {
            expected += L"[";
            expected += s.name;
            expected += L"]\r\n";
        }
        for (const std::wstring& l : s.lines) expected += l + L"\r\n";
    }
    FUZZ_CHECK(text == expected);

    // The zero list: the lines of a section handed out with a zero after each.
    std::wstring list;
    std::vector<std::wstring> nonEmpty;
    for (const std::wstring& l : sections.empty() ? std::vector<std::wstring>{} : sections[0].lines) {
        std::wstring piece = l.substr(0, l.find(L'\0'));
        if (piece.empty()) break;  // an empty piece would end the list
        nonEmpty.push_back(piece);
        list += piece;
        list += L'\0';
    }
    list += L'\0';
    FUZZ_CHECK(SplitZeroList(list.data(), list.size()) == nonEmpty);

    // A whole file's text.
    std::wstring file = fuzz::TakeWide(in, 400);
    std::vector<IniSection> parsed = ParseIni(file);
    // A section without a name ("[ ]") renders without a header: later, as a bare line;
    // first and empty, as nothing.
    bool rendersBack = true;
    for (size_t i = 0; i < parsed.size(); ++i) {
        for (const std::wstring& l : parsed[i].lines) {
            FUZZ_CHECK(!l.empty() && l.find_first_of(L"\r\n") == std::wstring::npos);
            FUZZ_CHECK(l.front() != L' ' && l.front() != L'\t' && l.back() != L' ' && l.back() != L'\t');
        }
        if (parsed[i].name.empty() && (i > 0 || parsed[i].lines.empty())) rendersBack = false;
    }
    if (rendersBack) {
        std::vector<IniSection> again = ParseIni(RenderIni(parsed));
        FUZZ_CHECK(again.size() == parsed.size());
        for (size_t i = 0; i < parsed.size() && i < again.size(); ++i)
            FUZZ_CHECK(again[i].name == parsed[i].name && again[i].lines == parsed[i].lines);
    }
    std::optional<std::wstring> found = FindIniValue(parsed, section, key);
    if (found) {
        bool somewhere = false;
        for (const IniSection& s : parsed)
            for (const std::wstring& l : s.lines) somewhere = somewhere || l.find(*found) != std::wstring::npos;
        FUZZ_CHECK(somewhere);
    }

    // Integers: decimal and "0x" hexadecimal text as the C library reads it, cut to 32 bits.
    std::string number;
    for (wchar_t c : value) number += c >= 0 && c < 128 ? static_cast<char>(c) : '?';
    size_t at = 0;
    while (at < number.size() && (number[at] == ' ' || number[at] == '\t')) ++at;
    const bool negative = at < number.size() && number[at] == '-';
    if (at < number.size() && (number[at] == '-' || number[at] == '+')) ++at;
    std::string rest = number.substr(at);
    const bool hex = rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X');
    const bool otherMark = rest.size() > 1 && rest[0] == '0' && std::strchr("oObB", rest[1]) != nullptr;
    if (!value.empty() && !otherMark && rest.size() < 9) {
        unsigned long long n = std::strtoull(hex ? rest.c_str() + 2 : rest.c_str(), nullptr, hex ? 16 : 10);
        // One sign only, and no blank after it: the C library would skip those.
        const char first = hex ? rest[2] : rest.empty() ? '0' : rest[0];
        if (first == '-' || first == '+' || std::isspace(static_cast<unsigned char>(first))) n = 0;
        unsigned int cut = static_cast<unsigned int>(n);
        FUZZ_CHECK(IniIntValue(value, 7) == static_cast<int>(negative ? 0u - cut : cut));
    }
    FUZZ_CHECK(IniIntValue(L"", 7) == 7);
    return 0;
}
