// The settings files' text as the system's profile functions write it: sections in
// file order, each "[name]" followed by its lines ("key=value", or a bare line),
// every line ended by CR LF. No Windows calls; they also build natively.
#pragma once

#include <string>
#include <vector>

struct IniSection {
    std::wstring name;
    std::vector<std::wstring> lines;
};

// The lines of a section as the profile functions hand them out: strings one after
// another, each ended by a zero, the list by a second zero (only the first `length`
// characters of `list` count).
std::vector<std::wstring> SplitZeroList(const wchar_t* list, size_t length);

// The key of a line: what stands before its first "=", or the whole line, without
// surrounding spaces and tabs.
std::wstring IniLineKey(const std::wstring& line);

// Sets a key as the profile functions do: the first line of the first section of
// that name with that key (both compared without regard to ASCII case) gets the
// value; a missing key is added at the end of its section, a missing section at the
// end of the file.
void SetIniValue(std::vector<IniSection>& sections, const std::wstring& section, const std::wstring& key,
                 const std::wstring& value);

// The whole text of the file, without any byte-order mark.
std::wstring RenderIni(const std::vector<IniSection>& sections);
