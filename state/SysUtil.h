// Small system services: IE cache, start at logon, GUID text, temporary folder,
// local time and ANSI conversions.
#pragma once

#include <string>

// The start-at-logon value's name under HKCU\...\Run, and the key itself.
extern const wchar_t* const kAutoRunValueName;
extern const wchar_t kRunKeyPath[];

// Deletes every entry of the WinINet URL cache it can.
void ClearUrlCache();

bool IsAutoRunEnabled();
// true writes "\"<this program>\" /autorun"; false removes the value (false when
// there was none).
bool SetAutoRun(bool enable);
// The value SetAutoRun(true) writes, for a given program path.
std::wstring AutoRunCommand(const std::wstring& programPath);

// Internet Explorer by the full path of its App Paths registration when it can be
// started, otherwise the address's default handler (the default browser).
void OpenInInternetExplorer(const wchar_t* address);

// A new GUID as text; empty when the system cannot make one. Safe on any thread.
std::wstring NewGuidString();

// The temporary folder with a trailing backslash.
std::wstring GetTempFolder();

// `time` (seconds since 1970, UTC) in local time, formatted with strftime
// conventions; empty when either step fails.
std::wstring FormatLocalTime(const wchar_t* format, long long time);

// ANSI code page conversions; false only for a null input.
bool WideToNarrow(const wchar_t* text, std::string& out);
bool NarrowToWide(const char* text, std::wstring& out);
