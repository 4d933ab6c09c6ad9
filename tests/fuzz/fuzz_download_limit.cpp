// The announced length against a reading written here: the text without the spaces
// and tabs at its ends must be one or more ASCII digits; their value is taken in
// 128 bits and capped at 2^64 - 1. The limit rule against its statement. The floor of
// pace against the windows worked out here: a window can only begin to fall short
// where one ended with an arrival, or with the first one, so those are the moments to
// look at; the floor's own record may count up to a tenth of a second in the reply's
// favour.
#include <cwctype>
#include <vector>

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

struct Arrival {
    uint64_t time, total;
};

// What had arrived by `t`.
uint64_t ArrivedBy(const std::vector<Arrival>& arrivals, uint64_t t) {
    uint64_t total = 0;
    for (const Arrival& a : arrivals)
        if (a.time <= t) total = a.total;
    return total;
}

// The first moment at which (t - window, t] holds fewer than minBytes, nothing more
// arriving; ~0 for none.
uint64_t ReferenceFailure(const std::vector<Arrival>& arrivals, uint64_t window, uint64_t minBytes) {
    if (window == 0 || minBytes == 0) return ~0ull;
    std::vector<uint64_t> moments{window};
    for (const Arrival& a : arrivals) moments.push_back(a.time + window);
    uint64_t first = ~0ull;
    for (uint64_t t : moments)
        if (ArrivedBy(arrivals, t) - ArrivedBy(arrivals, t - window) < minBytes && t < first) first = t;
    return first;
}

void CheckPace(fuzz::Input& in) {
    const uint64_t window = in.ConsumeIntegralInRange<uint32_t>(0, 2000);
    const uint64_t minBytes = in.ConsumeIntegralInRange<uint32_t>(0, 3000);
    CReplyPace pace(static_cast<uint32_t>(window), minBytes);
    std::vector<Arrival> arrivals;
    uint64_t now = 0, total = 0;
    const int count = in.ConsumeIntegralInRange<int>(0, 48);
    for (int i = 0; i < count; ++i) {
        now += in.ConsumeIntegralInRange<uint32_t>(0, 700);
        total += in.ConsumeIntegralInRange<uint32_t>(0, 900);
        const uint64_t failure = ReferenceFailure(arrivals, window, minBytes);
        const bool taken = pace.Arrived(now, total);
        if (failure == ~0ull) {
            FUZZ_CHECK(taken);
        } else {
            if (now <= failure) FUZZ_CHECK(taken);
            if (now > failure + 100) FUZZ_CHECK(!taken);
        }
        if (!taken) return;
        arrivals.push_back(Arrival{now, total});
        // Taken within the record's tenth of a second after the floor failed: what
        // it says from then on is its own.
        if (failure != ~0ull && now > failure) return;
        const uint64_t expected = ReferenceFailure(arrivals, window, minBytes);
        if (expected == ~0ull) {
            FUZZ_CHECK(pace.FailsAt() == CReplyPace::kNever);
        } else {
            FUZZ_CHECK(pace.FailsAt() >= expected && pace.FailsAt() < expected + 100);
        }
    }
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
    CheckPace(in);
    return 0;
}
