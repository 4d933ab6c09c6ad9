// The diagnostic log's text: line format, addresses fit to be shown, the rotation
// rule. No Windows calls.
#pragma once

#include <cstdint>
#include <string>

// Past this size the log moves to its ".1" file.
constexpr std::uint64_t kLogSizeLimit = 256 * 1024;
// Longer event texts are cut; a line stays a line.
constexpr size_t kLogTextLimit = 1024;

struct LogStamp {
    int year, month, day, hour, minute, second, millisecond;
};

// "YYYY-MM-DD HH:MM:SS.mmm text\r\n" as UTF-8; control characters in the text
// become spaces, so one event is always one line.
std::string FormatLogLine(const LogStamp& stamp, const std::wstring& text);

// The address without its query, fragment and user name or password: what may be
// shown to anyone ("http://u:p@host/a/b?c#d" gives "http://host/a/b").
std::wstring AddressWithoutQuery(const std::wstring& url);

// Whether the file must move aside before `lineBytes` more are added to its
// `currentSize`; an empty file takes any line.
bool LogNeedsRotation(std::uint64_t currentSize, std::uint64_t lineBytes, std::uint64_t limit = kLogSizeLimit);

// A browser's NavigateError status: "HTTP 404" for an HTTP status, otherwise the
// error code as "error 0x800C0005".
std::wstring NavigateStatusText(long status);
