/*
 * Reads single pixels from a bitmap resource, a bitmap file or the live screen, so a test can
 * check what is drawn against the source image. Both bitmap readers share PixelOf, which takes
 * ownership of the bitmap.
 */
#include "support/Screen.h"

#include <cstdlib>
#include <string>

#include "support/Process.h"

namespace testing_support {

namespace {

// The pixel, and the bitmap freed.
COLORREF PixelOf(HBITMAP image, int x, int y) {
    // Stays the result when the bitmap could not be loaded.
    COLORREF c = CLR_INVALID;
    if (image) {
        HDC dc = ::CreateCompatibleDC(nullptr);
        // The old object is selected back later because a bitmap cannot be deleted while selected
        // into a device context.
        HGDIOBJ old = ::SelectObject(dc, image);
        c = ::GetPixel(dc, x, y);
        ::SelectObject(dc, old);
        ::DeleteDC(dc);
        ::DeleteObject(image);
    }
    return c;
}

}  // namespace

COLORREF SkinPixel(int bitmap, int x, int y) {
    // Loaded as data only: its resources can be read, but none of its code runs.
    HMODULE exe = ::LoadLibraryExW((ProgramFolder() + L"QuoviTarnlet.exe").c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    COLORREF c = PixelOf(exe ? static_cast<HBITMAP>(::LoadImageW(exe, MAKEINTRESOURCEW(bitmap), IMAGE_BITMAP, 0, 0,
                                                                 LR_CREATEDIBSECTION))
                             : nullptr,
                         x, y);
    if (exe) ::FreeLibrary(exe);
    return c;
}

COLORREF LoginBackgroundPixel(int x, int y) {
    const std::wstring path = ProgramFolder() + L"fixtures\\login_background.bmp";
    return PixelOf(static_cast<HBITMAP>(::LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                                                     LR_LOADFROMFILE | LR_CREATEDIBSECTION)),
                   x, y);
}

bool ShownOnScreen(HWND hwnd, int x, int y, COLORREF expected, DWORD timeoutMs) {
    return WaitUntil([&] {
        // Converted anew on each poll, so a window that moves meanwhile is still followed.
        POINT p = {x, y};
        ::ClientToScreen(hwnd, &p);
        HDC screen = ::GetDC(nullptr);
        COLORREF c = ::GetPixel(screen, p.x, p.y);
        ::ReleaseDC(nullptr, screen);
        // Each channel may differ by up to 7: for an expected 200, 193 to 207 pass.
        return std::abs(GetRValue(c) - GetRValue(expected)) < 8 && std::abs(GetGValue(c) - GetGValue(expected)) < 8 &&
               std::abs(GetBValue(c) - GetBValue(expected)) < 8;
    }, timeoutMs);
}

}  // namespace testing_support
