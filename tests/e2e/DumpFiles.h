// Crash dumps as a test lays them out before a run: well-formed minidumps by the
// published layout, with the write time a disk would have given them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace e2e {

// As small as a whole minidump gets: the 32-byte header ("MDMP", version 0xA793,
// one stream, the directory at 32), one directory entry (type, size, offset) and
// that stream: a system-info stream of zeros, padded to `streamBytes`.
inline std::string SoundDump(size_t streamBytes = 56) {
    auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    std::string b = "MDMP" + u32(0xA793) + u32(1) + u32(32) + u32(0) + u32(0) + u32(0) + u32(0);
    b += u32(7) + u32(static_cast<std::uint32_t>(streamBytes)) + u32(44);
    return b + std::string(streamBytes, '\0');
}

// A file's last-write time set to a UTC day of its own, as a disk that wrote it
// then would have it.
inline bool SetWriteTime(const std::wstring& path, WORD year, WORD month, WORD day) {
    SYSTEMTIME t = {};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    FILETIME when;
    if (!::SystemTimeToFileTime(&t, &when)) return false;
    HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool set = ::SetFileTime(file, nullptr, nullptr, &when) != FALSE;
    ::CloseHandle(file);
    return set;
}

}  // namespace e2e
