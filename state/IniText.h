// The settings files' text as the system's profile functions write it: sections in
// file order, each "[name]" followed by its lines ("key=value", or a bare line),
// every line ended by CR LF. No Windows calls; they also build natively.
#pragma once

#include <optional>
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

// The whole text of the file, without any byte-order mark; a first section without
// a name is written without a header.
std::wstring RenderIni(const std::vector<IniSection>& sections);

// The sections of a file's text as the profile functions read it (for files they
// cannot open, such as one on a path longer than theirs): first, when there are
// any, the lines before the first header as a section without a name, then each
// section with its lines as "key=value" or a bare line, both without surrounding
// blanks; blank lines are left out, and a "[" line without "]" is a bare line.
std::vector<IniSection> ParseIni(const std::wstring& text);

// A key's value as the profile functions read it: from the first section of that
// name, the first line with that key (ASCII case ignored), without a pair of quotes
// around it; nothing when there is no such line (a bare line is no key).
std::optional<std::wstring> FindIniValue(const std::vector<IniSection>& sections, const std::wstring& section,
                                         const std::wstring& key);

// A value read as an integer as the profile functions do: an optional sign, then
// digits, as many as lead (hexadecimal after "0x", octal after "0o", binary after
// "0b"); an empty value gives the default.
int IniIntValue(const std::wstring& value, int defaultValue);
