// Text operations that need no Windows call; they also build natively.
#pragma once

#include <list>
#include <optional>
#include <string>

// Every occurrence of `find` replaced by `replacement`; the search goes on after
// the inserted text, so a replacement that contains `find` cannot loop. An empty
// `find` returns the text unchanged.
std::wstring ReplaceAll(std::wstring text, const std::wstring& find, const std::wstring& replacement);

// The text with every occurrence of `find` removed until none is left, also one
// that only forms once an inner one has gone ("&re&ref=1f=1" less "&ref=1" is "").
// An empty `find` returns the text unchanged.
std::wstring RemoveAllNested(const std::wstring& text, const std::wstring& find);

// Appends the pieces between delimiters to `out`. Empty inner pieces are kept; a
// trailing delimiter gives no empty last piece; an empty text appends nothing.
void SplitString(wchar_t delimiter, const std::wstring& text, std::list<std::wstring>& out);

// Reads one int the way a wide input stream does: leading white space, an optional
// sign, decimal digits up to the first other character. 0 when nothing can be read;
// a value beyond the int range saturates, as the stream does.
int ParseInt(const std::wstring& text);

// 32 lower-case hexadecimal digits, high nibble first.
std::wstring ToHexString(const unsigned char bytes[16]);

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper case, no braces.
std::wstring FormatGuidText(unsigned long data1, unsigned short data2, unsigned short data3,
                            const unsigned char data4[8]);

// UTF-8 of a UTF-16 text; a lone surrogate becomes U+FFFD. Wide text is UTF-16
// on Windows; where wchar_t is 32 bits wide its values are code points.
std::string Utf8Encode(const std::wstring& text);
std::string Utf8Encode(const std::u16string& text);

// Percent-encodes everything except the RFC 3986 unreserved characters; text
// outside ASCII is encoded as UTF-8 first.
std::wstring PercentEncode(const std::wstring& text);
// The same for text already in UTF-8.
std::wstring PercentEncodeUtf8(const std::string& utf8);

// Whether a command line holds `switchText` anywhere, case-sensitively.
bool CommandLineHasSwitch(const wchar_t* commandLine, const wchar_t* switchText);
// The value of a switch written as one word "/name=value" (at the start or after
// white space, up to the next white space); nothing when no such word is there.
std::optional<std::wstring> CommandLineSwitchValue(const std::wstring& commandLine, const std::wstring& prefix);

// A program path as a registration gives it: without the quotes around it, and only
// when it is a full path on a drive ("C:\\..."). Empty for anything else: a bare
// name or a relative path would be looked for in the current folder first.
std::wstring AbsoluteProgramPath(const std::wstring& registered);
