// The title bar's placement in the window's own types.
#pragma once

#include <windows.h>

#include "forms/GameText.h"

struct TitleBarLayout {
    RECT parts[TB_PARTS];
};

inline TitleBarLayout ComputeTitleBarLayout(int clientWidth, const SIZE (&bitmaps)[TB_TITLE]) {
    TitleBarSize sizes[TB_TITLE];
    for (int p = 0; p < TB_TITLE; ++p) {
        // SIZE holds LONGs; anything beyond int is beyond the clamp as well.
        auto toInt = [](LONG v) { return v > kMaxBitmapSize ? kMaxBitmapSize : v < 0 ? 0 : static_cast<int>(v); };
        sizes[p] = {toInt(bitmaps[p].cx), toInt(bitmaps[p].cy)};
    }
    TitleBarPlacement placement = PlaceTitleBar(clientWidth, sizes);
    TitleBarLayout layout;
    for (int p = 0; p < TB_PARTS; ++p) {
        const TitleBarRect& r = placement.parts[p];
        layout.parts[p] = {r.left, r.top, r.right, r.bottom};
    }
    return layout;
}
