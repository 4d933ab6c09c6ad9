// Crash dumps: their names, which of them stay, and what the log says of a crash.
// No Windows calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The newest dumps kept in the data folder's Dumps\ folder, and the most one may take.
constexpr size_t kCrashDumpsKept = 3;
constexpr std::uint64_t kCrashDumpSizeLimit = 16ull * 1024 * 1024;

struct CrashStamp {
    int year, month, day, hour, minute, second, millisecond;
};

// "Tarnlet-YYYYMMDD-HHMMSS-mmm-<pid>.dmp" from the time in UTC, so that the names of
// the dumps sort as the crashes came, whatever the clock's zone did in between.
std::wstring CrashDumpName(const CrashStamp& utc, unsigned long pid);
// Whether a file name is one that CrashDumpName makes.
bool IsCrashDumpName(const std::wstring& name);
// Of a folder's file names, the dumps to delete so that the newest `keep` stay;
// other files are never named.
std::vector<std::wstring> CrashDumpsToRemove(const std::vector<std::wstring>& names, size_t keep = kCrashDumpsKept);

// The crash's log line: the exception, where and in which thread, and the dump's
// name in the data folder ("Dumps\...") or why there is none.
std::wstring CrashLogText(unsigned long code, std::uintptr_t address, unsigned long thread,
                          const std::wstring& dump, const std::wstring& noDumpReason);
// The next start's line, from what the crash left for it (the dump's name, or
// empty when none was written); anything but a plain name is not repeated.
std::wstring PreviousCrashLogText(const std::string& dump);
