// An image control: one bitmap, copied to the window's origin or stretched into its
// rectangle with the skin's colour key.
#pragma once

#include "skin/UxBaseControl.h"

// Pixels of this colour are see-through in the bitmaps and in the login window's shape.
constexpr COLORREF kSkinColorKey = RGB(255, 128, 255);

class CUxImage : public CUxBaseControl {
public:
    CUxImage();
    ~CUxImage() override;

    void Paint(HDC hdc) override;
    virtual int GetWidth() const;
    virtual int GetHeight() const;

    // Fills the bitmap fields from a bitmap the form loaded (and owns): its size
    // from the bitmap, 0 by 0 when it is null.
    void SetBitmap(HBITMAP bitmap);
    // An opaque image painted straight from the program's bitmap resource: the
    // artwork stays in the exe's image, with no bitmap object beside it. False when
    // the resource is missing or not an uncompressed DIB of 16 bits or more a pixel.
    bool SetBitmapResource(HINSTANCE instance, int id);

    int m_nWidth;
    int m_nHeight;
    HBITMAP m_hBitmap;  // not owned
    bool m_bTransparent;

private:
    const BITMAPINFO* m_pDib;  // in the exe's resources, or null
    const void* m_pDibBits;
};
