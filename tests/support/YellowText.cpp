/*
 * Turns a piece of the screen, or text drawn afresh, into a mask of yellow pixels, so the two can
 * be compared. Both go through YellowOf, which draws into an off-screen bitmap and tests each
 * pixel with the same thresholds.
 */
#include "support/YellowText.h"

namespace testing_support {

namespace {

// Draws into a w by h 32-bit DIB and returns its yellow pixels.
template <class Draw>
std::vector<bool> YellowOf(int w, int h, Draw draw) {
    // Row by row: pixel (x, y) is at index y * w + x.
    std::vector<bool> mask(static_cast<size_t>(w) * h, false);
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    // A negative height makes the bitmap top-down, so the first row in memory is the top one.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel the rows need no padding, so one pointer can step through the whole
    // image.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib && bits) {
        HGDIOBJ old = ::SelectObject(memory, dib);
        // GDI may batch drawing calls; the flush after this completes them before the memory is
        // read directly.
        draw(memory, screen);
        ::GdiFlush();
        const unsigned char* p = static_cast<const unsigned char*>(bits);
        // The bytes lie in the order blue, green, red: (255, 255, 0) passes, while white fails on
        // its blue.
        for (size_t i = 0; i < mask.size(); ++i, p += 4) mask[i] = p[2] > 200 && p[1] > 200 && p[0] < 90;
        ::SelectObject(memory, old);
        ::DeleteObject(dib);
    }
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return mask;
}

}  // namespace

std::vector<bool> YellowOnScreen(HWND hwnd, RECT r) {
    POINT origin = {r.left, r.top};
    ::ClientToScreen(hwnd, &origin);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // The source is the whole screen, so anything covering the window is copied too.
    return YellowOf(w, h, [&](HDC memory, HDC screen) { ::BitBlt(memory, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY); });
}

std::vector<bool> YellowTextDrawnHere(const std::wstring& text, int w, int h) {
    return YellowOf(w, h, [&](HDC memory, HDC) {
        HFONT font = ::CreateFontW(26, 0, 0, 0, FW_DONTCARE, FALSE, TRUE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                   CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH,
                                   L"\u5fae\u8f6f\u96c5\u9ed1");
        HGDIOBJ oldFont = ::SelectObject(memory, font);
        ::SetBkMode(memory, TRANSPARENT);
        ::SetTextColor(memory, RGB(255, 255, 0));
        // The text is clipped to this rectangle.
        RECT r = {0, 0, w, h};
        ::DrawTextW(memory, text.c_str(), static_cast<int>(text.size()), &r, 0);
        ::SelectObject(memory, oldFont);
        ::DeleteObject(font);
    });
}

}  // namespace testing_support
