// Crash dumps' names against a regular expression of their form, which dumps go
// against sorting them here, and the next start's line against its two forms.
#include <algorithm>
#include <regex>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    // Braces evaluate left to right, so the input is drawn in field order. Day 31 may meet any
    // month; only the digit widths matter here.
    CrashStamp t = {in.ConsumeIntegralInRange<int>(1601, 9999), in.ConsumeIntegralInRange<int>(1, 12),
                    in.ConsumeIntegralInRange<int>(1, 31),      in.ConsumeIntegralInRange<int>(0, 23),
                    in.ConsumeIntegralInRange<int>(0, 59),      in.ConsumeIntegralInRange<int>(0, 59),
                    in.ConsumeIntegralInRange<int>(0, 999)};
    // Drawn as 32 bits, so it prints in at most ten digits even where unsigned long is wider.
    unsigned long pid = in.ConsumeIntegral<uint32_t>();
    std::wstring made = CrashDumpName(t, pid);
    FUZZ_CHECK(ReferenceIsDumpName(made) && IsCrashDumpName(made));
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%04d%02d%02d-%02d%02d%02d-%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    // The 19 characters are 8 + 1 + 6 + 1 + 3, which leaves out the terminating zero.
    FUZZ_CHECK(made == L"Tarnlet-" + std::wstring(stamp, stamp + 19) + L"-" + std::to_wstring(pid) + L".dmp");

    // A folder of names, some of them made from mutated dump names.
    std::vector<std::wstring> names;
    size_t count = in.ConsumeIntegralInRange<size_t>(0, 12);
    for (size_t i = 0; i < count; ++i) {
        std::wstring name = fuzz::TakeWide(in, 60);
        // The whole of made followed by an empty name is a valid dump name, and it can occur more
        // than once in the folder.
        if (in.ConsumeBool()) name = made.substr(0, in.ConsumeIntegralInRange<size_t>(0, made.size())) + name;
        FUZZ_CHECK(IsCrashDumpName(name) == ReferenceIsDumpName(name));
        names.push_back(name);
    }
    size_t keep = in.ConsumeIntegralInRange<size_t>(0, 5);
    std::vector<std::wstring> dumps;
    for (const std::wstring& n : names)
        if (ReferenceIsDumpName(n)) dumps.push_back(n);
    // Every field before the id has a fixed width, so text order is time order. Under equal stamps
    // ids compare as text: 10 comes before 9.
    std::sort(dumps.begin(), dumps.end());
    std::vector<std::wstring> removed = CrashDumpsToRemove(names, keep);
    // Comparing first keeps the unsigned difference from wrapping: 3 dumps with keep 5 give 0, 7
    // with keep 5 give 2.
    FUZZ_CHECK(removed.size() == (dumps.size() > keep ? dumps.size() - keep : 0));
    std::vector<std::wstring> sortedRemoved = removed;
    std::sort(sortedRemoved.begin(), sortedRemoved.end());
    // The oldest ones, by the stamp at the front of the name.
    FUZZ_CHECK(std::equal(sortedRemoved.begin(), sortedRemoved.end(), dumps.begin()));

    std::string marker = in.ConsumeRandomLengthString(80);
    // Text after the closing ".dmp" spoils the form, so only an empty random part leaves a valid
    // name here.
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
