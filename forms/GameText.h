// The game window's decisions that need no Windows call.
#pragma once

#include <cstddef>
#include <string>

// The game server's name from the page address: the text after the first "http://"
// or "https://" (in any letter case), up to its first "."; `current` when the address
// holds neither.
std::wstring GameServerFromLocation(const std::wstring& location, const std::wstring& current);

// The most characters of a page title the title bar shows.
constexpr size_t kMaxTitleLength = 256;

// The page title as the title bar shows it: "quovinet" becomes "Quovi", and the
// result is cut to kMaxTitleLength characters without splitting a UTF-16 pair.
// Only as much of the title is read as the result needs.
std::wstring GameTitle(const std::wstring& pageTitle);
std::u16string GameTitle(const std::u16string& pageTitle);

// The title bar's placement for a client width. The bitmap sizes come in the
// order below; each button's right edge is the previous one's left minus a gap.
enum TitleBarPart {
    TB_BACKGROUND, TB_CLOSE, TB_MAXIMIZE, TB_MINIMIZE, TB_MENU, TB_FORUM, TB_OFFICIAL, TB_PAY, TB_SERVICE, TB_LOGO,
    TB_TITLE, TB_PARTS
};
struct TitleBarRect {
    int left, top, right, bottom;
};
struct TitleBarSize {
    int cx, cy;
};
struct TitleBarPlacement {
    TitleBarRect parts[TB_PARTS];
};
// Bitmap sizes count as at least 0 and at most kMaxBitmapSize, and a negative width
// as 0, so that no coordinate overflows.
constexpr int kMaxBitmapSize = 10000;
TitleBarPlacement PlaceTitleBar(int clientWidth, const TitleBarSize (&bitmaps)[TB_TITLE]);

// A rectangle in screen coordinates: a monitor's, or its work area.
struct ScreenRect {
    int left, top, right, bottom;
};
struct GameWindowPlace {
    int x, y, cx, cy;
};
// Where the game window goes on its monitor. The area runs from the monitor's
// top-left corner to its work area's right and bottom edges, as on the primary
// monitor, where a taskbar at the top or the left stays covered. Maximised, the
// window is that area; restored, `width` by `height` centred in it (halves truncated
// toward zero). Results beyond the int range are clamped to it.
GameWindowPlace PlaceGameWindow(const ScreenRect& monitor, const ScreenRect& work, bool maximised, int width,
                                int height);
