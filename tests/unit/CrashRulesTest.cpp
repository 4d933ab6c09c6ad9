// Crash dumps' names, which of them stay, and the log's words for a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/CrashRules.h"

namespace {

// Date, time and milliseconds are padded with zeros, so 0:05:09.007 becomes 000509-007 and sorting
// names as text also sorts them by their clock. The process number comes last without padding; the
// rows take it from 0 up to 4294967295, the largest 32-bit value, which needs ten digits.
TEST(CrashRules, DumpNamesCarryTheTimeAndTheProcess) {
    EXPECT_EQ(CrashDumpName({2026, 12, 19, 0, 5, 9, 7}, 4242), L"Tarnlet-20261219-000509-007-4242.dmp");
    EXPECT_EQ(CrashDumpName({1999, 1, 2, 23, 59, 58, 999}, 0), L"Tarnlet-19990102-235958-999-0.dmp");
    EXPECT_EQ(CrashDumpName({2026, 1, 1, 0, 0, 0, 0}, 4294967295ul), L"Tarnlet-20260101-000000-000-4294967295.dmp");
}

// Nearly every refused row changes one part of a good name: a digit group too short, a letter at
// either end of a group, no process number, one of eleven digits where 32 bits need at most ten, a
// small first letter, or text after the extension. A loosened check therefore fails on the row
// that names its part.
TEST(CrashRules, OnlyDumpNamesAreDumps) {
    const struct {
        const wchar_t* name;
        bool dump;
    } cases[] = {
        {L"Tarnlet-20261219-000509-007-4242.dmp", true},
        {L"Tarnlet-20261219-000509-007-1.dmp", true},
        {L"Tarnlet-20261219-000509-007-.dmp", false},
        {L"Tarnlet-20261219-000509-07-4242.dmp", false},
        {L"Tarnlet-20261219-000509-00x-4242.dmp", false},
        {L"Tarnlet-20261219-000509-x07-4242.dmp", false},
        {L"Tarnlet-2026121x-000509-007-4242.dmp", false},
        {L"Tarnlet-20261219-00050x-007-4242.dmp", false},
        {L"Tarnlet-2026121-000509-007-4242.dmp", false},
        {L"Tarnlet-20261219-000509-007-42a2.dmp", false},
        {L"Tarnlet-20261219-000509-007-12345678901.dmp", false},
        {L"tarnlet-20261219-000509-007-4242.dmp", false},
        {L"Tarnlet-20261219-000509-007-4242.dmp.txt", false},
        {L"Other-20261219-000509-007-4242.dmp", false},
        {L"notes.dmp", false},
        {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsCrashDumpName(c.name), c.dump) << c.name;
}

// Times as the file system gives them; any unit that grows with time will do.
constexpr std::uint64_t kNow = 1000000;

// Five of the seven names are dump names. With the default limit the ones written at 700, 600 and
// 500 stay, and 300 and 200 go. The result is compared unsorted here, so its order counts too.
TEST(CrashRules, TheNewestThreeStay) {
    // Written in the order of their names: the names' order and the writing agree.
    const std::vector<CrashDumpFile> folder = {
        {L"Tarnlet-20250101-120000-000-9.dmp", 300, true},   {L"notes.txt", 900, true},
        {L"Tarnlet-20261219-000000-000-5.dmp", 600, true},   {L"Tarnlet-20240630-235959-999-77.dmp", 200, true},
        {L"Tarnlet-20261219-000000-001-3.dmp", 700, true},   {L"Tarnlet-20261218-235959-999-100.dmp", 500, true},
        {L"copy of Tarnlet-20200101-000000-000-1.dmp", 100, true},
    };
    EXPECT_EQ(CrashDumpsToRemove(folder, kNow, L""),
              (std::vector<std::wstring>{L"Tarnlet-20250101-120000-000-9.dmp", L"Tarnlet-20240630-235959-999-77.dmp"}));
    // The last argument replaces the default limit of three: at 5 all five dumps fit, at 0 all
    // five go. The two other files are neither counted nor removed, although notes.txt has the
    // latest time.
    EXPECT_EQ(CrashDumpsToRemove(folder, kNow, L"", 5), (std::vector<std::wstring>{}));
    EXPECT_EQ(CrashDumpsToRemove(folder, kNow, L"", 0).size(), 5u);
    EXPECT_EQ(CrashDumpsToRemove({{L"notes.txt", 1, true}, {L"Tarnlet-20250101-120000-000-9.dmp", 2, true}}, kNow, L""),
              (std::vector<std::wstring>{}));
}

// The order of writing decides, not the clock in the names; the dump just written
// always stays; dumps that are not whole never count and go.
TEST(CrashRules, WhichDumpsGo) {
    // The letters rise with the dates in the names, and the x names, dated 2099, sort after them
    // all. Choosing by name instead of by time would thus give a different answer in the rows
    // where the two disagree.
    const std::wstring a = L"Tarnlet-20200101-000000-000-1.dmp", b = L"Tarnlet-20200102-000000-000-2.dmp",
                       c = L"Tarnlet-20200103-000000-000-3.dmp", d = L"Tarnlet-20200104-000000-000-4.dmp",
                       x1 = L"Tarnlet-20990101-000000-000-5.dmp", x2 = L"Tarnlet-20990102-000000-000-6.dmp",
                       x3 = L"Tarnlet-20990103-000000-000-7.dmp";
    // A time later than kNow ranks below the times up to kNow, and among such times the earliest
    // goes first. In the row with a second new one, b (kNow - 5) and a (kNow - 50) take two
    // places, x3 (kNow + 30) the third, and x2 (kNow + 20) goes. The dump just written uses up one
    // of the three places: d at 100 stays beside a and b, so c at 700 goes.
    const struct {
        const char* what;
        std::vector<CrashDumpFile> files;
        std::wstring justWritten;
        std::vector<std::wstring> removed;  // in any order
    } cases[] = {
        {"names and writing disagree: the writing counts",
         {{a, 400, true}, {b, 300, true}, {c, 200, true}, {d, 100, true}}, L"", {d}},
        {"a clock ahead named and wrote three: the new one stays and they go first",
         {{x1, kNow + 10, true}, {x2, kNow + 20, true}, {x3, kNow + 30, true}, {a, kNow - 5, true}}, a, {x1}},
        {"a second new one: the two new ones stay",
         {{x2, kNow + 20, true}, {x3, kNow + 30, true}, {a, kNow - 50, true}, {b, kNow - 5, true}}, b, {x2}},
        {"the clock now running ahead: the dump of now is newest",
         {{x1, kNow - 10, true}, {a, 100, true}, {b, 200, true}, {c, 300, true}}, L"", {a}},
        {"the one just written stays even when the others look newer",
         {{a, 900, true}, {b, 800, true}, {c, 700, true}, {d, 100, true}}, d, {c}},
        {"dumps that are not whole go and do not count",
         {{a, 100, true}, {b, 200, false}, {c, 300, false}, {d, 400, true}}, L"", {b, c}},
        {"a dump just written counts as sound",
         {{a, 100, true}, {b, 200, true}, {c, 300, true}, {d, 50, false}}, d, {a}},
        {"equal times: the names break the tie", {{a, 5, true}, {b, 5, true}, {c, 5, true}, {d, 5, true}}, L"", {a}},
        {"fewer than three", {{a, 100, true}, {b, kNow + 1, true}}, a, {}},
        {"only others' files", {{L"a.dmp", 1, false}, {L"LastCrash.txt", 2, false}}, L"", {}},
    };
    for (const auto& t : cases) {
        std::vector<std::wstring> removed = CrashDumpsToRemove(t.files, kNow, t.justWritten);
        std::vector<std::wstring> expected = t.removed;
        // Only the set of removed names matters in this table, so both sides are sorted before
        // they are compared.
        std::sort(removed.begin(), removed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(removed, expected) << t.what;
    }
    // Even a limit of none keeps the dump just written.
    EXPECT_EQ(CrashDumpsToRemove({{a, 1, true}}, kNow, a, 0), std::vector<std::wstring>{});
}

// The bytes are taken as they lie in memory, low byte first on Windows, as a minidump stores them.
// The explicit length of 4 is needed because most values contain zero bytes, where a plain C
// string would end.
std::string U32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// A minidump by its published layout: a 32-byte header ("MDMP", version 0xA793 in
// the low half, the number of streams, the directory's offset, checksum, time
// stamp, 8 bytes of flags), then the directory's 12-byte entries: type, size, offset.
std::string Header(std::uint32_t streams, std::uint32_t directory, std::uint32_t version = 0xA793) {
    return "MDMP" + U32(version) + U32(streams) + U32(directory) + U32(0) + U32(0) + U32(0) + U32(0);
}
// Size comes before offset, and both have the same type, so swapped arguments would still compile.
// The offset counts from the start of the file.
std::string Entry(std::uint32_t type, std::uint32_t size, std::uint32_t at) { return U32(type) + U32(size) + U32(at); }

// The check gets the bytes read and the file's full size separately. The directory must lie within
// the bytes read, while the streams are measured against the file's size, so 176 bytes read of a 1
// MB file still pass.
TEST(CrashRules, AWholeDumpLiesWithinItsFile) {
    // Two streams after a directory of two entries: 32 + 24 = 56, then 100 and 20 bytes.
    const std::string whole = Header(2, 32) + Entry(3, 100, 56) + Entry(6, 20, 156) + std::string(120, 'd');
    ASSERT_EQ(whole.size(), 176u);
    // Two rows guard against 32-bit overflow. 0xFFFFFFF0 + 0x20 would wrap to 16, and 32 + 12 *
    // 0xFFFFFFFF would wrap to 20; both would then seem to lie inside their small files.
    const struct {
        const char* what;
        std::string bytes;
        std::uint64_t fileSize;
        bool sound;
    } cases[] = {
        {"whole", whole, 176, true},
        {"the implementation's own version bits", Header(2, 32, 0x1234A793) + whole.substr(32), 176, true},
        {"an unused empty entry", Header(2, 32) + Entry(3, 100, 56) + Entry(0, 0, 0) + std::string(100, 'd'), 156, true},
        {"0 bytes", "", 0, false},
        {"cut in the header", whole.substr(0, 20), 20, false},
        {"cut in the directory", whole.substr(0, 40), 40, false},
        {"cut in the first stream", whole.substr(0, 100), 100, false},
        {"cut one byte short", whole.substr(0, 175), 175, false},
        {"4 KB of zeros", std::string(4096, '\0'), 4096, false},
        {"another signature", "PMDM" + whole.substr(4), 176, false},
        {"another version", Header(2, 32, 0xA794) + whole.substr(32), 176, false},
        {"no streams", Header(0, 32) + std::string(64, 'd'), 96, false},
        {"only empty streams", Header(1, 32) + Entry(3, 0, 0) + std::string(8, 'd'), 52, false},
        {"the directory over the header", Header(1, 8) + Entry(3, 10, 44) + std::string(10, 'd'), 54, false},
        {"a stream over the header", Header(1, 32) + Entry(3, 10, 0) + std::string(10, 'd'), 54, false},
        {"a stream's end past 4 GB", Header(1, 32) + Entry(3, 0xFFFFFFF0u, 0x20u) + std::string(10, 'd'), 54, false},
        {"a directory of 2^32-1 entries", Header(0xFFFFFFFFu, 32) + std::string(24, 'd'), 56, false},
        {"a file larger than what was read of it", whole, 1u << 20, true},
        {"the directory past what was read", whole.substr(0, 40), 176, false},
    };
    for (const auto& c : cases) {
        const std::wstring fault = CrashDumpFault(c.bytes, c.fileSize);
        EXPECT_EQ(fault.empty(), c.sound) << c.what;
    }
    EXPECT_EQ(CrashDumpFault("", 0), L"the file is empty");
    // Stream 0 runs from 56 to 156, past the 100 bytes there are; the directory, ending at 56, is
    // still whole. Streams are numbered from 0.
    EXPECT_EQ(CrashDumpFault(whole.substr(0, 100), 100), L"stream 0 lies past the end (100 bytes)");
}

TEST(CrashRules, LogTexts) {
    // Code and address are written as eight hex digits, so 0x401000 gains two zeros, while the
    // thread is decimal. An empty dump name selects the second form, which gives the reason
    // instead.
    EXPECT_EQ(CrashLogText(0xC0000005, 0x6B2433C6, 316, L"Tarnlet-20261219-000509-007-4242.dmp", L""),
              L"crash: exception 0xC0000005 at 0x6B2433C6 in thread 316, dump Dumps\\Tarnlet-20261219-000509-007-4242.dmp");
    EXPECT_EQ(CrashLogText(0xC00000FD, 0x401000, 1, L"", L"file not created, error 5"),
              L"crash: exception 0xC00000FD at 0x00401000 in thread 1, no dump: file not created, error 5");
    EXPECT_EQ(PreviousCrashLogText("Tarnlet-20261219-000509-007-4242.dmp"),
              L"the previous run ended by a crash; its dump is Dumps\\Tarnlet-20261219-000509-007-4242.dmp");
    // Nothing from the file but a dump's name reaches the log.
    for (const char* marker : {"", "..\\..\\secret.txt", "Tarnlet-20261219-000509-007-4242.dmp\r\nforged line"})
        EXPECT_EQ(PreviousCrashLogText(marker), L"the previous run ended by a crash; it left no dump") << marker;
}

}  // namespace
