// Disk serial numbers as drivers report them; no Windows calls.
#pragma once

#include <cstddef>
#include <string>

// Words 10 to 19 of ATA identify data: high byte first, spaces dropped, ending at
// a zero byte; at most 20 characters.
std::wstring DecodeIdentifySerial(const unsigned short words[10]);
// A storage-query serial written as hexadecimal pairs, each group of four digits
// giving the byte of its last pair, then of its first; 0 and spaces are skipped.
std::wstring DecodeHexSerial(const char* text);
// A media serial: every fourth character from the first, spaces skipped.
std::wstring DecodeMediaSerial(const char* text);

// Words 10 to 19 of the 512 bytes of ATA identify data at `identify`, each
// little-endian.
void IdentifySerialWords(const unsigned char* identify, unsigned short words[10]);

// Whether a storage-query or media serial counts: its first character is an
// ASCII letter or digit.
bool IsCountedSerial(const std::wstring& serial);

// Narrow text starting at `offset` of a reply buffer, up to its terminator or the
// buffer's end; empty when the offset lies outside.
std::string TextInBuffer(const unsigned char* buffer, size_t size, size_t offset);
