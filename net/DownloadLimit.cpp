/*
 * Reads an announced length and checks it against the limits; one too large for 64 bits must stay
 * huge, not wrap to a small number that fits.
 */
#include "net/DownloadLimit.h"

#include <limits>

bool ParseContentLength(const std::wstring& text, std::uint64_t& length) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == L' ' || text[begin] == L'\t')) ++begin;
    while (end > begin && (text[end - 1] == L' ' || text[end - 1] == L'\t')) --end;
    if (begin == end) return false;
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        const unsigned digit = static_cast<unsigned>(text[i] - L'0');
        // Tests for overflow before multiplying; once at the largest value, further digits keep it
        // there.
        value = value > (largest - digit) / 10 ? largest : value * 10 + digit;
    }
    length = value;
    return true;
}

bool FitsDownloadLimit(std::uint64_t length, std::uint64_t limit) {
    return length <= 0xFFFFFFFFull && (limit == 0 || length <= limit);
}
