/*
 * Splits a zero-separated list into lines, changes a value in sections held in memory, and joins
 * the sections back into one text. SetIniValue finds its line through IniLineKey, so blanks around
 * a stored key do not hide it, and RenderIni keeps the order of the vectors. Nothing is remembered
 * between calls: the caller's vector of sections is the only state.
 */
#include "state/IniText.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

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
        // An empty string ends the list, so what follows it is not looked at: "a=1", zero, zero,
        // "b=2" gives just "a=1".
        if (i == start) return out;  // the second zero
        out.emplace_back(list + start, i - start);
        start = i + 1;
    }
    // A last piece whose zero lies beyond `length` is still kept.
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
            if (SameName(existing, key)) {
                // The line is rebuilt from the trimmed key: " Key = 1" set to 2 becomes "Key=2",
                // and a bare line "Key" gains its "=" the same way.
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
        text += L"[" + s.name + L"]\r\n";
        for (const std::wstring& l : s.lines) text += l + L"\r\n";
    }
    return text;
}
