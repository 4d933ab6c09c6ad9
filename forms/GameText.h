// The game window's decisions that need no Windows call.
#pragma once

#include <string>

#include <windows.h>

// The game server's name from the page address: the text after the first "http://",
// up to its first "."; `current` when the address holds no "http://".
std::wstring GameServerFromLocation(const std::wstring& location, const std::wstring& current);

// The page title as the title bar shows it: "quovinet" becomes "Quovi".
std::wstring GameTitle(const std::wstring& pageTitle);

// The title bar's placement for a client width. The bitmap sizes come in the
// order below; each button's right edge is the previous one's left minus a gap.
enum TitleBarPart {
    TB_BACKGROUND, TB_CLOSE, TB_MAXIMIZE, TB_MINIMIZE, TB_MENU, TB_FORUM, TB_OFFICIAL, TB_PAY, TB_SERVICE, TB_LOGO,
    TB_TITLE, TB_PARTS
};
struct TitleBarLayout {
    RECT parts[TB_PARTS];
};
TitleBarLayout ComputeTitleBarLayout(int clientWidth, const SIZE (&bitmaps)[TB_TITLE]);
