// The game window's text: the shown title against rewriting the whole title and
// cutting it afterwards; the title bar's placement by its rules for any sizes; the
// game window's place on a monitor.
#include <climits>

#include "FuzzSupport.h"
#include "forms/GameText.h"

namespace {

template <class String>
String ReferenceTitle(const String& title) {
    String brand, shown;
    for (char c : std::string("quovinet")) brand += static_cast<typename String::value_type>(c);
    for (char c : std::string("Quovi")) shown += static_cast<typename String::value_type>(c);
    String whole;
    for (size_t i = 0; i < title.size();) {
        if (title.compare(i, brand.size(), brand) == 0) {
            whole += shown;
            i += brand.size();
        } else {
            whole += title[i++];
        }
    }
    if (whole.size() <= 256) return whole;
    whole.resize(256);
    // UTF-16 only: a pair is not split.
    if (sizeof(typename String::value_type) == 2 && whole.back() >= 0xD800 && whole.back() < 0xDC00) whole.pop_back();
    return whole;
}

int Clamp(int v) { return v < 0 ? 0 : v > 10000 ? 10000 : v; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    int width = in.ConsumeIntegral<int>();
    TitleBarSize sizes[TB_TITLE];
    for (TitleBarSize& s : sizes) {
        // Mostly plausible sizes, sometimes anything at all.
        s.cx = in.ConsumeBool() ? in.ConsumeIntegral<int>() : in.ConsumeIntegralInRange<int>(-2, 120);
        s.cy = in.ConsumeBool() ? in.ConsumeIntegral<int>() : in.ConsumeIntegralInRange<int>(-2, 120);
    }
    std::u16string title = fuzz::TakeUtf16(in, 2000);
    std::wstring location = fuzz::TakeWide(in, 300);

    FUZZ_CHECK(GameTitle(title) == ReferenceTitle(title));
    std::wstring wideTitle = fuzz::Wide(title);
    FUZZ_CHECK(GameTitle(wideTitle) == ReferenceTitle(wideTitle));

    // Whatever the address, the label is the old one or a piece of it without a dot.
    std::wstring server = GameServerFromLocation(location, L"kept.");
    FUZZ_CHECK(server == L"kept." || (location.find(server) != std::wstring::npos &&
                                      server.find(L'.') == std::wstring::npos));

    TitleBarPlacement l = PlaceTitleBar(width, sizes);
    int w = width < 0 ? 0 : width;
    auto same = [](const TitleBarRect& r, int left, int top, int right, int bottom) {
        return r.left == left && r.top == top && r.right == right && r.bottom == bottom;
    };
    FUZZ_CHECK(same(l.parts[TB_BACKGROUND], 0, 0, w, Clamp(sizes[TB_BACKGROUND].cy)));
    // Right to left: close at width - 5, then each button left of the previous
    // with gaps 1, 1, 20, 5, 5, 5, 5.
    const TitleBarPart order[] = {TB_CLOSE, TB_MAXIMIZE, TB_MINIMIZE, TB_MENU, TB_FORUM, TB_OFFICIAL, TB_PAY, TB_SERVICE};
    const int gapBefore[] = {0, 1, 1, 20, 5, 5, 5, 5};
    long long right = static_cast<long long>(w) - 5;
    for (int i = 0; i < 8; ++i) {
        right -= gapBefore[i];
        long long cx = Clamp(sizes[order[i]].cx), cy = Clamp(sizes[order[i]].cy);
        FUZZ_CHECK(same(l.parts[order[i]], static_cast<int>(right - cx), 3, static_cast<int>(right), static_cast<int>(3 + cy)));
        right -= cx;
    }
    int logoRight = Clamp(sizes[TB_LOGO].cx) - 2;
    FUZZ_CHECK(same(l.parts[TB_LOGO], 5, 1, logoRight, Clamp(sizes[TB_LOGO].cy) - 2));
    FUZZ_CHECK(same(l.parts[TB_TITLE], logoRight + 10, 6, logoRight + 310, 26));

    // The game window on any monitor, against the rule in exact 128-bit arithmetic
    // with the halving toward zero done on the magnitude.
    // Only the monitor's corner and the work area's right and bottom edges count.
    ScreenRect monitor = {in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(),
                          in.ConsumeIntegral<int>()};
    ScreenRect work = {in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(),
                       in.ConsumeIntegral<int>()};
    bool maximised = in.ConsumeBool();
    int cx = in.ConsumeIntegral<int>(), cy = in.ConsumeIntegral<int>();
    GameWindowPlace at = PlaceGameWindow(monitor, work, maximised, cx, cy);
    auto clampInt = [](__int128 v) {
        return static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
    };
    auto halfTowardZero = [](__int128 v) { return v >= 0 ? v / 2 : -((-v) / 2); };
    __int128 aw = static_cast<__int128>(work.right) - monitor.left, ah = static_cast<__int128>(work.bottom) - monitor.top;
    if (maximised) {
        FUZZ_CHECK(at.x == monitor.left && at.y == monitor.top && at.cx == clampInt(aw) && at.cy == clampInt(ah));
    } else {
        FUZZ_CHECK(at.cx == cx && at.cy == cy);
        FUZZ_CHECK(at.x == clampInt(monitor.left + halfTowardZero(aw - cx)));
        FUZZ_CHECK(at.y == clampInt(monitor.top + halfTowardZero(ah - cy)));
    }
    return 0;
}
