// Times the game window's title rewrite on a hostile page title of 4 MiB, as the
// window gets it: a null-terminated text copied into a string, then rewritten.
// A benchmark, not a test: prints the median of 11 runs in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "forms/GameText.h"
#include "state/StringUtil.h"

namespace {

double Millis(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class F>
double Median(F f) {
    std::vector<double> runs;
    for (int i = 0; i < 11; ++i) {
        auto start = std::chrono::steady_clock::now();
        f();
        runs.push_back(Millis(std::chrono::steady_clock::now() - start));
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int main() {
    const size_t kChars = 4u << 20;  // characters: 8 MiB of UTF-16 on Windows
    std::wstring brand;
    while (brand.size() + 8 <= kChars) brand += L"quovinet";
    std::wstring plain(kChars, L'x');
    size_t sink = 0;
    double title = Median([&] { sink += GameTitle(std::wstring(brand.c_str())).size(); });
    double titlePlain = Median([&] { sink += GameTitle(std::wstring(plain.c_str())).size(); });
    double replace = Median([&] { sink += ReplaceAll(brand, L"quovinet", L"Quovi").size(); });
    std::printf("page title of %zu characters, all \"quovinet\": %.2f ms\n", brand.size(), title);
    std::printf("page title of %zu characters, no match:      %.2f ms\n", plain.size(), titlePlain);
    std::printf("ReplaceAll over the whole %zu characters:     %.2f ms\n", brand.size(), replace);
    return sink == 0;
}
