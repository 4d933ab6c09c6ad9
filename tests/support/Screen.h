// What the X server shows, read back through the screen's device context.
#pragma once

#include <windows.h>

namespace testing_support {

// A pixel of one of the launcher's skin bitmaps, read from its resources.
COLORREF SkinPixel(int bitmap, int x, int y);
// A pixel of the login background as drawn (its BMP file among the fixtures): the
// exe holds it packed.
COLORREF LoginBackgroundPixel(int x, int y);
// Real input goes to what the X server shows under the pointer: waits up to
// `timeoutMs` until the window is drawn there, its client point (x, y) showing
// the colour `expected`.
bool ShownOnScreen(HWND hwnd, int x, int y, COLORREF expected, DWORD timeoutMs);

}  // namespace testing_support
