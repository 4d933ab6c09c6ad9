// An image control: one bitmap, copied to the window's origin or stretched into its
// rectangle with the skin's colour key.
#pragma once

#include "skin/PackedImage.h"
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
    // An opaque image painted from artwork packed by rows in the program's data
    // resource (tools/pack-image.py), unpacked a band at a time as it is painted: no
    // bitmap of it is held. False when the resource is missing or malformed.
    bool SetPackedResource(HINSTANCE instance, int id);

    int m_nWidth;
    int m_nHeight;
    HBITMAP m_hBitmap;  // not owned
    bool m_bTransparent;

private:
    void PaintPacked(HDC hdc) const;

    PackedImage m_packed;  // over the exe's resource, or empty
};
