/*
 * Works out this start's run number from the stored text.
 */
#include "app/RunCount.h"

#include <climits>

int RunCountAfter(bool stored, const std::wstring& text) {
    if (!stored) return 1;
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
    long long value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, ++digits) {
        value = value * 10 + (text[i] - L'0');
        // Checked at each digit, so a long run of digits cannot overflow the long long.
        if (value > INT_MAX) return 2;
    }
    if (digits == 0 || value < 1) return 2;
    return value == INT_MAX ? INT_MAX : static_cast<int>(value) + 1;
}
