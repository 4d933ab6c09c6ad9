// Crash dumps: their names, which of them stay, and what the log says of a crash.
// No Windows calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The newest dumps kept in the Dumps\ folder, and the most one may take.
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
// What is known of a file in the dumps' folder: its name, when the file system says
// it was last written (any monotonic unit, FILETIME's in the launcher) and whether
// it passed CrashDumpFault.
struct CrashDumpFile {
    std::wstring name;
    std::uint64_t written;
    bool sound;
};
// Of a folder's files, the dumps to delete: every one that is not sound, and all
// but the newest `keep` by the order of writing, never `justWritten`, which counts
// among them. A clock that ran ahead once wrote later times than `now`: those
// dumps rank below every other. Names only break ties; other files are never named.
std::vector<std::wstring> CrashDumpsToRemove(const std::vector<CrashDumpFile>& files, std::uint64_t now,
                                             const std::wstring& justWritten, size_t keep = kCrashDumpsKept);

// How many of a dump's first bytes CrashDumpFault wants to see.
constexpr size_t kCrashDumpHeadBytes = 64 * 1024;
// Why a file is not a whole minidump, empty when it is one: its header ("MDMP", the
// format's version, the streams' number and directory), the directory and every
// stream it names must lie within the file's `fileSize` bytes. `head` is the file's
// start, at most kCrashDumpHeadBytes of it; the directory must lie within it.
std::wstring CrashDumpFault(const std::string& head, std::uint64_t fileSize);

// The crash's log line: the exception, where and in which thread, and the dump's
// name in the data folder ("Dumps\...") or why there is none.
std::wstring CrashLogText(unsigned long code, std::uintptr_t address, unsigned long thread,
                          const std::wstring& dump, const std::wstring& noDumpReason);
// The next start's line, from what the crash left for it (the dump's name, or
// empty when none was written); anything but a plain name is not repeated.
std::wstring PreviousCrashLogText(const std::string& dump);
