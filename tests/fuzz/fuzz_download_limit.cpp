// The announced length against a reading written here: the text without the spaces
// and tabs at its ends must be one or more ASCII digits; their value is taken in
// 128 bits and capped at 2^64 - 1. The limit rule against its statement.
#include <cwctype>

#include "FuzzSupport.h"
#include "net/DownloadLimit.h"

namespace {

bool ReferenceLength(const std::wstring& text, uint64_t& length) {
    std::wstring t = text;
    while (!t.empty() && (t.front() == L' ' || t.front() == L'\t')) t.erase(t.begin());
    while (!t.empty() && (t.back() == L' ' || t.back() == L'\t')) t.pop_back();
    if (t.empty()) return false;
    unsigned __int128 value = 0;
    const unsigned __int128 cap = ~static_cast<uint64_t>(0);
    for (wchar_t c : t) {
        if (!(c >= L'0' && c <= L'9')) return false;
        value = value * 10 + static_cast<unsigned>(c - L'0');
        if (value > cap) value = cap + 1;  // stays past the cap, and small enough not to wrap
    }
    length = value > cap ? static_cast<uint64_t>(cap) : static_cast<uint64_t>(value);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint64_t limit = in.ConsumeIntegral<uint64_t>() >> in.ConsumeIntegralInRange<int>(0, 63);
    const std::wstring text = fuzz::TakeWide(in, 64);
    uint64_t got = 12345, expected = 0;
    const bool read = ParseContentLength(text, got);
    FUZZ_CHECK(read == ReferenceLength(text, expected));
    if (read) FUZZ_CHECK(got == expected);
    if (!read) FUZZ_CHECK(got == 12345);  // untouched
    const uint64_t length = read ? got : limit;
    FUZZ_CHECK(FitsDownloadLimit(length, limit) == (length < (uint64_t(1) << 32) && (limit == 0 || length <= limit)));
    return 0;
}
