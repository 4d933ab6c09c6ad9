// The login window's status texts as pixels: yellow on the skin, row by row.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

// Which screen pixels in a window's client rectangle `r` are yellow.
std::vector<bool> YellowOnScreen(HWND hwnd, RECT r);
// The same of `text` drawn here as the status label is meant to draw it (yellow,
// underlined, 26 high, in the skin's face, from the top left corner) into w by h.
std::vector<bool> YellowTextDrawnHere(const std::wstring& text, int w, int h);

}  // namespace testing_support
