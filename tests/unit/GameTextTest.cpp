// The game window's text and title-bar placement, without a window.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <string>

#include "forms/TitleBarLayout.h"

namespace {

// The window title has no use for more than a few hundred characters.
const size_t kShownTitle = 256;

TEST(GameTitle, LongTitlesAreCutAfterTheRewrite) {
    // Only the start of a long title is shown, rewritten.
    std::wstring expected;
    while (expected.size() < kShownTitle) expected += L"Quovi";
    expected.resize(kShownTitle);
    std::wstring brand;
    for (int i = 0; i < 20000; ++i) brand += L"quovinet";
    EXPECT_EQ(GameTitle(brand), expected);

    EXPECT_EQ(GameTitle(std::wstring(100000, L'x')), std::wstring(kShownTitle, L'x'));
    EXPECT_EQ(GameTitle(std::wstring(kShownTitle, L'y')), std::wstring(kShownTitle, L'y'));
    // The rewrite comes first: a title that only fits once rewritten is shown whole.
    std::wstring fits = std::wstring(kShownTitle - 5, L'a') + L"quovinet";
    EXPECT_EQ(GameTitle(fits), std::wstring(kShownTitle - 5, L'a') + L"Quovi");
    // A character outside the BMP is kept whole or not at all.
    std::wstring pair = std::wstring(kShownTitle - 1, L'b') + L"\U0001F600" + L"tail";
    EXPECT_EQ(GameTitle(pair), std::wstring(kShownTitle - 1, L'b'));
    std::wstring pairFits = std::wstring(kShownTitle - 2, L'c') + L"\U0001F600" + L"tail";
    EXPECT_EQ(GameTitle(pairFits), std::wstring(kShownTitle - 2, L'c') + L"\U0001F600");
}

TEST(GameTitle, FourMebibyteTitle) {
    // A hostile page's title: the result is still its rewritten start.
    std::wstring title;
    title.reserve(4u << 20);
    while (title.size() + 8 <= (4u << 20)) title += L"quovinet";
    std::wstring expected;
    while (expected.size() < kShownTitle) expected += L"Quovi";
    expected.resize(kShownTitle);
    EXPECT_EQ(GameTitle(title), expected);
}

void Sizes(int cx, int cy, SIZE (&out)[TB_TITLE]) {
    for (SIZE& s : out) s = {cx, cy};
}

bool Same(const TitleBarLayout& a, const TitleBarLayout& b) {
    for (int p = 0; p < TB_PARTS; ++p)
        if (!::EqualRect(&a.parts[p], &b.parts[p])) return false;
    return true;
}

TEST(GameLayout, BitmapSizesOutsideTheRangeAreClamped) {
    struct Case {
        int cx, cy;        // every bitmap
        int clampCx, clampCy;  // what it counts as
    };
    const Case cases[] = {
        {INT_MAX, INT_MAX, 10000, 10000}, {INT_MAX - 1, 24, 10000, 24}, {10001, 10001, 10000, 10000},
        {INT_MIN, INT_MIN, 0, 0},         {INT_MIN + 1, 24, 0, 24},     {-1, -1, 0, 0},
        {55, INT_MAX, 55, 10000},
    };
    for (const Case& c : cases) {
        SIZE sizes[TB_TITLE], clamped[TB_TITLE];
        Sizes(c.cx, c.cy, sizes);
        Sizes(c.clampCx, c.clampCy, clamped);
        TitleBarLayout l = ComputeTitleBarLayout(1250, sizes);
        EXPECT_TRUE(Same(l, ComputeTitleBarLayout(1250, clamped))) << c.cx << " x " << c.cy;
        // Ten bitmaps of at most 10000 beside a width of 1250: nothing wraps around.
        for (int p = 0; p < TB_PARTS; ++p) {
            for (LONG v : {l.parts[p].left, l.parts[p].top, l.parts[p].right, l.parts[p].bottom}) {
                EXPECT_GE(v, -110000) << p;
                EXPECT_LE(v, 110000) << p;
            }
        }
    }
    // The largest size still places the buttons as the rule says.
    SIZE big[TB_TITLE];
    Sizes(10000, 10000, big);
    TitleBarLayout l = ComputeTitleBarLayout(1250, big);
    RECT close = {1245 - 10000, 3, 1245, 10003};
    EXPECT_TRUE(::EqualRect(&l.parts[TB_CLOSE], &close));
    RECT maximize = {1245 - 10000 - 1 - 10000, 3, 1245 - 10000 - 1, 10003};
    EXPECT_TRUE(::EqualRect(&l.parts[TB_MAXIMIZE], &maximize));
}

TEST(GameLayout, NegativeWidthCountsAsZero) {
    SIZE skin[TB_TITLE] = {{10, 38}, {28, 24}, {27, 24}, {26, 24}, {55, 24},
                           {55, 24}, {55, 24}, {55, 24}, {55, 24}, {33, 33}};
    for (int width : {INT_MIN, INT_MIN + 3, -1})
        EXPECT_TRUE(Same(ComputeTitleBarLayout(width, skin), ComputeTitleBarLayout(0, skin))) << width;
}

// The game window on its monitor: maximised from the monitor's corner to its work
// area's right and bottom edges, restored 1250 by 700 centred there.
TEST(GamePlacement, OnEachMonitor) {
    const struct {
        const char* what;
        ScreenRect monitor, work;
        GameWindowPlace maximised, restored;
    } cases[] = {
        // The primary, taskbar at the bottom: what the window did before it knew of monitors.
        {"primary 1920x1080", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, {0, 0, 1920, 1040}, {335, 170, 1250, 700}},
        // Taskbar at the top or the left: the window starts at the corner and covers it.
        {"taskbar on top", {0, 0, 1920, 1080}, {0, 40, 1920, 1080}, {0, 0, 1920, 1080}, {335, 190, 1250, 700}},
        {"taskbar on the left", {0, 0, 1280, 1024}, {60, 0, 1280, 1024}, {0, 0, 1280, 1024}, {15, 162, 1250, 700}},
        // A second monitor right of the primary, and one left of it.
        {"right", {1920, 0, 3200, 1024}, {1920, 0, 3200, 984}, {1920, 0, 1280, 984}, {1935, 142, 1250, 700}},
        {"left", {-1280, 0, 0, 720}, {-1280, 0, 0, 720}, {-1280, 0, 1280, 720}, {-1265, 10, 1250, 700}},
        // Smaller than the window: centred all the same, halves toward zero.
        {"small", {0, 0, 1024, 768}, {0, 0, 1024, 768}, {0, 0, 1024, 768}, {-113, 34, 1250, 700}},
        {"odd", {-1023, -767, 0, 0}, {-1023, -767, 0, 0}, {-1023, -767, 1023, 767}, {-1136, -734, 1250, 700}},
    };
    auto same = [](const GameWindowPlace& a, const GameWindowPlace& b) {
        return a.x == b.x && a.y == b.y && a.cx == b.cx && a.cy == b.cy;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(same(PlaceGameWindow(c.monitor, c.work, true, 1250, 700), c.maximised));
        EXPECT_TRUE(same(PlaceGameWindow(c.monitor, c.work, false, 1250, 700), c.restored));
    }
}

// Coordinates at the ends of the int range do not overflow.
TEST(GamePlacement, ExtremeCoordinatesAreClamped) {
    GameWindowPlace p = PlaceGameWindow({INT_MIN, INT_MIN, 0, 0}, {0, 0, INT_MAX, INT_MAX}, true, 1250, 700);
    EXPECT_EQ(p.x, INT_MIN);
    EXPECT_EQ(p.cx, INT_MAX);
    p = PlaceGameWindow({INT_MIN, 0, 0, 0}, {0, 0, INT_MAX, 700}, false, 1250, 700);
    // INT_MIN + (INT_MAX - INT_MIN - 1250) / 2, done by hand: -626 with the halving toward zero.
    EXPECT_EQ(p.x, -626);
    EXPECT_EQ(p.y, 0);
}

}  // namespace
