// File names taken from download addresses; no Windows calls.
#pragma once

#include <string>

// The last segment of the address's path, without query or fragment; empty when
// the address has no path.
std::wstring LastPathSegment(const std::wstring& url);

// Whether `name` can be used as a file name inside a folder without leaving it or
// naming a device.
bool IsPlainFileName(const std::wstring& name);
