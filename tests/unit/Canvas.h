// A bitmap in a memory device context, for tests that paint and read pixels back.
#pragma once

#include <windows.h>

// A 32-bit bitmap to paint into, filled with one colour.
class Canvas {
public:
    explicit Canvas(int w, int h, COLORREF fill = RGB(255, 255, 255)) {
        HDC screen = ::GetDC(nullptr);
        m_dc = ::CreateCompatibleDC(screen);
        m_bmp = ::CreateCompatibleBitmap(screen, w, h);
        ::ReleaseDC(nullptr, screen);
        m_old = ::SelectObject(m_dc, m_bmp);
        HBRUSH b = ::CreateSolidBrush(fill);
        RECT r = {0, 0, w, h};
        ::FillRect(m_dc, &r, b);
        ::DeleteObject(b);
    }
    ~Canvas() {
        ::SelectObject(m_dc, m_old);
        ::DeleteObject(m_bmp);
        ::DeleteDC(m_dc);
    }
    HDC Dc() const { return m_dc; }
    COLORREF At(int x, int y) const { return ::GetPixel(m_dc, x, y); }
    int Count(COLORREF c, RECT r) const {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += At(x, y) == c;
        return n;
    }
    // Hands the bitmap over (deselected), for use as an image's bitmap.
    HBITMAP Detach() {
        ::SelectObject(m_dc, m_old);
        HBITMAP b = m_bmp;
        m_bmp = ::CreateCompatibleBitmap(m_dc, 1, 1);
        m_old = ::SelectObject(m_dc, m_bmp);
        return b;
    }

private:
    HDC m_dc;
    HBITMAP m_bmp;
    HGDIOBJ m_old;
};

