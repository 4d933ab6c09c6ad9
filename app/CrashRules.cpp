#include "app/CrashRules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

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

std::vector<std::wstring> CrashDumpsToRemove(const std::vector<CrashDumpFile>& files, std::uint64_t now,
                                             const std::wstring& justWritten, size_t keep) {
    std::vector<std::wstring> removed;
    std::vector<const CrashDumpFile*> dumps;
    bool justWrittenThere = false;
    for (const CrashDumpFile& f : files) {
        if (!IsCrashDumpName(f.name)) continue;
        if (!justWritten.empty() && f.name == justWritten) {
            justWrittenThere = true;
        } else if (!f.sound) {
            removed.push_back(f.name);
        } else {
            dumps.push_back(&f);
        }
    }
    // Newest first: a time from the future last, then the later time, then the name.
    auto rank = [now](const CrashDumpFile* f) { return std::make_tuple(f->written <= now, f->written, f->name); };
    std::sort(dumps.begin(), dumps.end(), [&](const CrashDumpFile* a, const CrashDumpFile* b) { return rank(a) > rank(b); });
    size_t room = keep;
    if (justWrittenThere) room = room > 0 ? room - 1 : 0;
    for (size_t i = room; i < dumps.size(); ++i) removed.push_back(dumps[i]->name);
    return removed;
}

namespace {

std::uint32_t U32At(const std::string& b, size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;  // the format is little-endian, as every machine the launcher runs on
}

}  // namespace

std::wstring CrashDumpFault(const std::string& head, std::uint64_t fileSize) {
    // The header: signature, version, number of streams, directory's offset, checksum,
    // time stamp, flags (8 bytes). Each directory entry: type, size, offset.
    constexpr size_t kHeader = 32, kEntry = 12;
    constexpr std::uint32_t kSignature = 0x504D444D, kVersion = 0xA793;
    const std::uint64_t seen = std::min<std::uint64_t>(head.size(), fileSize);
    if (fileSize == 0) return L"the file is empty";
    if (seen < kHeader) return L"the file ends in its header (" + std::to_wstring(fileSize) + L" bytes)";
    if (U32At(head, 0) != kSignature) return L"no minidump signature";
    if ((U32At(head, 4) & 0xFFFF) != kVersion) return L"not a known minidump version";
    const std::uint64_t count = U32At(head, 8), directory = U32At(head, 12);
    if (count == 0) return L"no streams";
    if (directory < kHeader || directory + count * kEntry > seen)
        return L"the stream directory lies past the end (" + std::to_wstring(fileSize) + L" bytes)";
    bool held = false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const size_t entry = static_cast<size_t>(directory + i * kEntry);
        const std::uint64_t size = U32At(head, entry + 4), at = U32At(head, entry + 8);
        if (size != 0 && (at < kHeader || at + size > fileSize))
            return L"stream " + std::to_wstring(i) + L" lies past the end (" + std::to_wstring(fileSize) + L" bytes)";
        held = held || size != 0;
    }
    return held ? L"" : L"no stream holds anything";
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
