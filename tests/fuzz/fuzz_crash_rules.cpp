// Crash dumps' names against a regular expression of their form, which dumps go
// against each one's rank counted here, the check of a dump against a reading of
// the minidump layout written here (and dumps built whole, then cut), and the next
// start's line against its two forms.
#include <algorithm>
#include <cstring>
#include <regex>
#include <set>

#include "FuzzSupport.h"
#include "app/CrashRules.h"

namespace {

bool ReferenceIsDumpName(const std::wstring& name) {
    // The pattern is static, so it is compiled once and not for each input. A match must cover the
    // whole name and is case-sensitive. The last number is bounded only by its count of digits, so
    // 9999999999 fits although no 32-bit id reaches it.
    static const std::wregex form(L"Tarnlet-[0-9]{8}-[0-9]{6}-[0-9]{3}-[0-9]{1,10}\\.dmp");
    return std::regex_match(name, form);
}

// The dumps that stay, by counting for each how many others were written later: one
// written after the clock's "now" counts as written before every other.
std::set<std::wstring> ReferenceRemoved(const std::vector<CrashDumpFile>& files, uint64_t now,
                                        const std::wstring& justWritten, size_t keep) {
    std::set<std::wstring> removed;
    std::vector<const CrashDumpFile*> candidates;
    bool justThere = false;
    for (const CrashDumpFile& f : files) {
        if (!ReferenceIsDumpName(f.name)) continue;
        if (f.name == justWritten) justThere = true;
        else if (!f.sound) removed.insert(f.name);
        else candidates.push_back(&f);
    }
    const size_t room = justThere ? (keep ? keep - 1 : 0) : keep;
    auto later = [now](const CrashDumpFile& a, const CrashDumpFile& b) {  // a written after b
        const bool aAhead = a.written > now, bAhead = b.written > now;
        if (aAhead != bAhead) return bAhead;
        if (a.written != b.written) return a.written > b.written;
        return a.name > b.name;
    };
    for (const CrashDumpFile* f : candidates) {
        size_t newer = 0;
        for (const CrashDumpFile* o : candidates) newer += o != f && later(*o, *f);
        if (newer >= room) removed.insert(f->name);
    }
    return removed;
}

uint32_t Le32(const std::string& b, uint64_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// The layout as published: 32-byte header with "MDMP", version 0xA793 in its low half,
// the streams' number and the directory's offset; entries of type, size, offset.
bool ReferenceWhole(const std::string& head, uint64_t fileSize) {
    const uint64_t seen = std::min<uint64_t>(head.size(), fileSize);
    if (seen < 32 || head.compare(0, 4, "MDMP") != 0 || Le32(head, 4) % 65536 != 42899) return false;
    const uint64_t n = Le32(head, 8), dir = Le32(head, 12);
    if (n == 0 || dir < 32 || dir + 12 * n > seen) return false;
    uint64_t held = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t size = Le32(head, dir + 12 * i + 4), at = Le32(head, dir + 12 * i + 8);
        if (size == 0) continue;
        if (at < 32 || at + size > fileSize) return false;
        held += size;
    }
    return held > 0;
}

std::string Le(uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char(v >> (8 * i));
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    CrashStamp t = {in.ConsumeIntegralInRange<int>(1601, 9999), in.ConsumeIntegralInRange<int>(1, 12),
                    in.ConsumeIntegralInRange<int>(1, 31),      in.ConsumeIntegralInRange<int>(0, 23),
                    in.ConsumeIntegralInRange<int>(0, 59),      in.ConsumeIntegralInRange<int>(0, 59),
                    in.ConsumeIntegralInRange<int>(0, 999)};
    unsigned long pid = in.ConsumeIntegral<uint32_t>();
    std::wstring made = CrashDumpName(t, pid);
    FUZZ_CHECK(ReferenceIsDumpName(made) && IsCrashDumpName(made));
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%04d%02d%02d-%02d%02d%02d-%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    FUZZ_CHECK(made == L"Tarnlet-" + std::wstring(stamp, stamp + 19) + L"-" + std::to_wstring(pid) + L".dmp");

    // A folder of names, some of them made from mutated dump names.
    std::vector<std::wstring> names;
    size_t count = in.ConsumeIntegralInRange<size_t>(0, 12);
    for (size_t i = 0; i < count; ++i) {
        std::wstring name = fuzz::TakeWide(in, 60);
        if (in.ConsumeBool()) name = made.substr(0, in.ConsumeIntegralInRange<size_t>(0, made.size())) + name;
        FUZZ_CHECK(IsCrashDumpName(name) == ReferenceIsDumpName(name));
        names.push_back(name);
    }
    // The same names as files with their times and checks; names are unique in a folder.
    const uint64_t now = in.ConsumeIntegralInRange<uint64_t>(0, 20);
    std::vector<CrashDumpFile> files;
    std::set<std::wstring> seenNames;
    for (const std::wstring& n : names) {
        if (!seenNames.insert(n).second) continue;
        files.push_back({n, in.ConsumeIntegralInRange<uint64_t>(0, 30), in.ConsumeIntegralInRange<int>(0, 3) != 0});
    }
    std::wstring justWritten;
    if (!files.empty() && in.ConsumeBool())
        justWritten = files[in.ConsumeIntegralInRange<size_t>(0, files.size() - 1)].name;
    size_t keep = in.ConsumeIntegralInRange<size_t>(0, 5);
    std::vector<std::wstring> removed = CrashDumpsToRemove(files, now, justWritten, keep);
    std::set<std::wstring> removedSet(removed.begin(), removed.end());
    FUZZ_CHECK(removedSet.size() == removed.size());
    FUZZ_CHECK(removedSet == ReferenceRemoved(files, now, justWritten, keep));
    FUZZ_CHECK(justWritten.empty() || !removedSet.count(justWritten));

    // A dump's check: whatever bytes, against the reading here.
    {
        std::string head = in.ConsumeRandomLengthString(300);
        if (in.ConsumeBool() && head.size() >= 16) {
            head.replace(0, 4, "MDMP");
            head.replace(4, 4, Le(0xA793 | (in.ConsumeIntegral<uint32_t>() << 16)));
            head.replace(8, 4, Le(in.ConsumeIntegralInRange<uint32_t>(0, 8)));
            head.replace(12, 4, Le(in.ConsumeIntegralInRange<uint32_t>(0, 64)));
        }
        const uint64_t fileSize = in.ConsumeBool() ? head.size() : in.ConsumeIntegralInRange<uint64_t>(0, 1000);
        FUZZ_CHECK(CrashDumpFault(head, fileSize).empty() == ReferenceWhole(head, fileSize));
    }
    // A dump built whole is whole; cut anywhere before the end of its last stream, it is not.
    {
        const uint32_t count = in.ConsumeIntegralInRange<uint32_t>(1, 6);
        std::string directory, body;
        uint32_t at = 32 + 12 * count, end = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t bytes = in.ConsumeIntegralInRange<uint32_t>(i == 0 ? 1 : 0, 200);
            directory += Le(in.ConsumeIntegralInRange<uint32_t>(0, 20)) + Le(bytes) + Le(bytes ? at : 0);
            body += std::string(bytes, 's');
            at += bytes;
            if (bytes) end = at;
        }
        const std::string dump = "MDMP" + Le(0xA793) + Le(count) + Le(32) + std::string(16, '\0') + directory + body;
        FUZZ_CHECK(dump.size() == end);
        FUZZ_CHECK(CrashDumpFault(dump, dump.size()).empty());
        const size_t cut = in.ConsumeIntegralInRange<size_t>(0, dump.size() - 1);
        FUZZ_CHECK(!CrashDumpFault(dump.substr(0, cut), cut).empty());
    }

    std::string marker = in.ConsumeRandomLengthString(80);
    if (in.ConsumeBool()) marker = std::string(made.begin(), made.end()) + marker;
    std::wstring line = PreviousCrashLogText(marker);
    const std::wstring named = L"the previous run ended by a crash; its dump is Dumps\\";
    std::wstring wideMarker(marker.begin(), marker.end());
    if (ReferenceIsDumpName(wideMarker))
        FUZZ_CHECK(line == named + wideMarker);
    else
        FUZZ_CHECK(line == L"the previous run ended by a crash; it left no dump");
    return 0;
}
