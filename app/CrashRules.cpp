/*
 * Makes, recognises and sorts out crash dump names, and words the log lines about them. The same
 * name check decides which files of a folder may be listed for deletion and whether a name left by
 * the previous run is repeated in the log. A change to the name's format must therefore be made in
 * both the maker and the check, or new dumps would never be cleared away.
 */
#include "app/CrashRules.h"

#include <algorithm>
#include <cstdio>

namespace {

const wchar_t kPrefix[] = L"Tarnlet-";
const wchar_t kSuffix[] = L".dmp";

bool Digits(const std::wstring& s, size_t from, size_t count) {
    // Tested before any character is read, so a range past the end is a plain no.
    if (from + count > s.size()) return false;
    for (size_t i = from; i < from + count; ++i)
        if (s[i] < L'0' || s[i] > L'9') return false;
    return true;
}

}  // namespace

std::wstring CrashDumpName(const CrashStamp& t, unsigned long pid) {
    wchar_t name[80];
    std::swprintf(name, sizeof(name) / sizeof(name[0]), L"%ls%04d%02d%02d-%02d%02d%02d-%03d-%lu%ls", kPrefix, t.year,
                  t.month, t.day, t.hour, t.minute, t.second, t.millisecond, pid, kSuffix);
    return name;
}

bool IsCrashDumpName(const std::wstring& name) {
    // "Tarnlet-" 8 digits "-" 6 digits "-" 3 digits "-" the pid's digits ".dmp".
    const size_t prefix = sizeof(kPrefix) / sizeof(kPrefix[0]) - 1;
    const size_t suffix = sizeof(kSuffix) / sizeof(kSuffix[0]) - 1;
    // 21 is the 20 characters of stamp and hyphens plus at least one pid digit. This minimum of 33
    // in all keeps the fixed positions below inside the name and the pid length from wrapping
    // below zero.
    if (name.size() < prefix + 21 + suffix || name.compare(0, prefix, kPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kSuffix) != 0)
        return false;
    size_t p = prefix;
    if (!Digits(name, p, 8) || name[p + 8] != L'-' || !Digits(name, p + 9, 6) || name[p + 15] != L'-' ||
        !Digits(name, p + 16, 3) || name[p + 19] != L'-')
        return false;
    const size_t pidStart = p + 20, pidLength = name.size() - suffix - pidStart;
    // Ten digits hold the largest 32-bit process id, 4294967295.
    return pidLength >= 1 && pidLength <= 10 && Digits(name, pidStart, pidLength);
}

std::vector<std::wstring> CrashDumpsToRemove(const std::vector<std::wstring>& names, size_t keep) {
    std::vector<std::wstring> dumps;
    for (const std::wstring& n : names)
        if (IsCrashDumpName(n)) dumps.push_back(n);
    // The fixed-width stamp leads each name: newest first is descending order.
    std::sort(dumps.begin(), dumps.end(), [](const std::wstring& a, const std::wstring& b) { return a > b; });
    // Without this, begin() + keep could pass the end. With five dumps and keep 3, the two oldest
    // are returned.
    if (dumps.size() <= keep) return {};
    return std::vector<std::wstring>(dumps.begin() + static_cast<std::ptrdiff_t>(keep), dumps.end());
}

std::wstring CrashLogText(unsigned long code, std::uintptr_t address, unsigned long thread, const std::wstring& dump,
                          const std::wstring& noDumpReason) {
    wchar_t head[120];
    std::swprintf(head, sizeof(head) / sizeof(head[0]), L"crash: exception 0x%08lX at 0x%08llX in thread %lu, ", code,
                  static_cast<unsigned long long>(address), thread);
    return std::wstring(head) + (dump.empty() ? L"no dump: " + noDumpReason : L"dump Dumps\\" + dump);
}

std::wstring PreviousCrashLogText(const std::string& dump) {
    std::wstring name(dump.begin(), dump.end());
    // An empty text fails the check too, so a crash without a dump takes this branch.
    if (!IsCrashDumpName(name)) return L"the previous run ended by a crash; it left no dump";
    return L"the previous run ended by a crash; its dump is Dumps\\" + name;
}
