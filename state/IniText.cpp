/*
 * Turns settings text into a list of sections and back, with lookups and edits made on that list
 * in between. ParseIni builds the sections, FindIniValue and SetIniValue search them through
 * IniLineKey and SameName, and RenderIni writes them out. Lines stay plain strings, so a key is
 * worked out anew at each comparison. Nothing is kept between calls.
 */
#include "state/IniText.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// What the profile functions trim from a whole line.
bool IsLineSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r') || c == 0x1A; }

std::wstring Trimmed(const std::wstring& text, bool (*space)(wchar_t)) {
    size_t first = 0, last = text.size();
    while (first < last && space(text[first])) ++first;
    while (last > first && space(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Only A to Z are folded, whatever the locale: names that differ in the case of an accented letter
// stay different.
wchar_t AsciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool SameName(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

}  // namespace

std::vector<std::wstring> SplitZeroList(const wchar_t* list, size_t length) {
    std::vector<std::wstring> out;
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (list[i] != L'\0') continue;
        // For "a", zero, "b", zero, zero the items end at 1 and 3, and start is then 4, where the
        // last zero stands. A list that begins with a zero is empty.
        if (i == start) return out;  // the second zero
        out.emplace_back(list + start, i - start);
        start = i + 1;
    }
    // A list cut off at `length` before its zero still gives its last, perhaps partial, string.
    if (start < length) out.emplace_back(list + start, length - start);
    return out;
}

std::wstring IniLineKey(const std::wstring& line) {
    std::wstring key = line.substr(0, line.find(L'='));
    size_t first = 0;
    while (first < key.size() && IsBlank(key[first])) ++first;
    size_t last = key.size();
    while (last > first && IsBlank(key[last - 1])) --last;
    return key.substr(first, last - first);
}

void SetIniValue(std::vector<IniSection>& sections, const std::wstring& section, const std::wstring& key,
                 const std::wstring& value) {
    for (IniSection& s : sections) {
        if (!SameName(s.name, section)) continue;
        for (std::wstring& l : s.lines) {
            std::wstring existing = IniLineKey(l);
            // A bare line counts as its own key here, so setting "Foo" turns the line "Foo" into
            // "Foo=value"; FindIniValue passes over such lines.
            if (SameName(existing, key)) {
                l = existing + L"=" + value;  // the key keeps the case it has
                return;
            }
        }
        s.lines.push_back(key + L"=" + value);
        return;
    }
    sections.push_back(IniSection{section, {key + L"=" + value}});
}

std::wstring RenderIni(const std::vector<IniSection>& sections) {
    std::wstring text;
    for (const IniSection& s : sections) {
        // Lines before the first section have no header of their own.
        if (!s.name.empty() || &s != &sections.front()) text += L"[" + s.name + L"]\r\n";
        for (const std::wstring& l : s.lines) text += l + L"\r\n";
    }
    return text;
}

std::vector<IniSection> ParseIni(const std::wstring& text) {
    // Starting with one section means back() below is valid before any header has been seen.
    std::vector<IniSection> sections(1);  // the nameless one, dropped below when empty
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = Trimmed(text.substr(start, end - start), &IsLineSpace);
        // CR LF is two separators, so it yields an empty piece between them, which is skipped like
        // a blank line. At the end of the text start goes one past the size, which ends the loop.
        start = end + 1;
        if (line.empty()) continue;
        // The last "]" closes the name, so "[a]b] x" names the section "a]b" and the rest is
        // ignored. "[]" has its bracket at 1 and stays a bare line.
        size_t close = line[0] == L'[' ? line.rfind(L']') : std::wstring::npos;
        if (close != std::wstring::npos && close > 1) {
            sections.push_back(IniSection{Trimmed(line.substr(1, close - 1), &IsLineSpace), {}});
            continue;
        }
        // Only the first "=" splits: "a = b=c" is stored as "a=b=c".
        size_t equals = line.find(L'=');
        std::wstring key = Trimmed(line.substr(0, equals), &IsLineSpace);
        if (equals == std::wstring::npos) {
            sections.back().lines.push_back(key);
        } else {
            sections.back().lines.push_back(key + L"=" + Trimmed(line.substr(equals + 1), &IsLineSpace));
        }
    }
    if (sections.front().lines.empty()) sections.erase(sections.begin());
    return sections;
}

std::optional<std::wstring> FindIniValue(const std::vector<IniSection>& sections, const std::wstring& section,
                                         const std::wstring& key) {
    for (const IniSection& s : sections) {
        if (!SameName(s.name, section)) continue;
        for (const std::wstring& l : s.lines) {
            size_t equals = l.find(L'=');
            if (equals == std::wstring::npos || !SameName(IniLineKey(l), key)) continue;  // a bare line is no key
            std::wstring value = l.substr(equals + 1);
            // The size test keeps a lone quote from serving as both ends of a pair. Only one pair
            // is taken off.
            if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
            return value;
        }
        return std::nullopt;  // only the first section of a name is read
    }
    return std::nullopt;
}

int IniIntValue(const std::wstring& value, int defaultValue) {
    // Only a truly empty value gives the default; blanks alone or text without leading digits give
    // 0.
    if (value.empty()) return defaultValue;
    size_t i = 0;
    while (i < value.size() && IsBlank(value[i])) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == L'+' || value[i] == L'-')) negative = value[i++] == L'-';
    unsigned int base = 10;
    // A leading zero alone does not mean octal: "010" is 10. The prefix comes after the sign, so
    // "-0x1F" reads 1, then 1 * 16 + 15 = 31, and gives -31.
    if (i + 1 < value.size() && value[i] == L'0') {
        wchar_t mark = AsciiLower(value[i + 1]);
        base = mark == L'x' ? 16 : mark == L'o' ? 8 : mark == L'b' ? 2 : 10;
        if (base != 10) i += 2;
    }
    // Unsigned, so that too many digits wrap around instead of overflowing a signed int:
    // "4294967295" comes out as -1.
    unsigned int n = 0;
    for (; i < value.size(); ++i) {
        wchar_t c = AsciiLower(value[i]);
        // 99 is above every base, so any other character ends the number.
        unsigned int digit = c >= L'0' && c <= L'9' ? c - L'0' : c >= L'a' && c <= L'z' ? c - L'a' + 10 : 99;
        if (digit >= base) break;
        n = n * base + digit;
    }
    return static_cast<int>(negative ? 0u - n : n);
}
