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

// "YYYY-MM-DD HH:MM:SS.mmm text\r\n" as UTF-8, the text cut to its limit. What
// could end the line, reorder it on screen or hide text in it is shown as "\u" and
// four hexadecimal digits ("\U" and eight above U+FFFF): the C0 and C1 controls
// (U+0085 included), DEL, U+2028, U+2029 and every format character (zero-width
// space and joiners, the byte-order mark, the soft hyphen, the bidirectional marks,
// embeddings, overrides and isolates, the tag characters, ...). So one event is
// always one line, and it reads as it was written.
std::string FormatLogLine(const LogStamp& stamp, const std::wstring& text);
// The same for UTF-16 where wide text is not (the native fuzz build).
std::string FormatLogLine(const LogStamp& stamp, const std::u16string& text);

// "UTC+08:00", "UTC-03:30": local time's offset from UTC.
std::wstring UtcOffsetText(int minutesEastOfUtc);

// The address without its query, fragment and user name or password: what may be
// shown to anyone ("http://u:p@host/a/b?c#d" gives "http://host/a/b").
std::wstring AddressWithoutQuery(const std::wstring& url);

// Whether the file must move aside before `lineBytes` more are added to its
// `currentSize`; an empty file takes any line.
bool LogNeedsRotation(std::uint64_t currentSize, std::uint64_t lineBytes, std::uint64_t limit = kLogSizeLimit);

// A browser's NavigateError status: "HTTP 404" for an HTTP status, otherwise the
// error code as "error 0x800C0005".
std::wstring NavigateStatusText(long status);
