/*
 * Draws one image from either of two sources, a GDI bitmap or row-packed artwork in a resource.
 * SetBitmap and SetPackedResource each replace what the other set, and both set the size. Paint
 * tries the packed artwork first and otherwise draws m_hBitmap.
 */
#include "skin/UxImage.h"

#include <algorithm>
#include <memory>
#include <new>

#include "win/Handles.h"

namespace {

// Rows unpacked per band: the buffer stays small, and a full paint takes a few dozen
// calls.
constexpr int kBandRows = 16;

}  // namespace

CUxImage::CUxImage() : m_nWidth(0), m_nHeight(0), m_hBitmap(nullptr), m_bTransparent(false) {}

CUxImage::~CUxImage() = default;

int CUxImage::GetWidth() const { return m_nWidth; }

int CUxImage::GetHeight() const { return m_nHeight; }

void CUxImage::SetBitmap(HBITMAP bitmap) {
    m_hBitmap = bitmap;
    // Paint looks at the packed artwork first, so a leftover one would hide the new bitmap.
    m_packed = PackedImage();
    m_nWidth = m_nHeight = 0;
    BITMAP info = {};
    if (bitmap && ::GetObjectW(bitmap, sizeof(info), &info)) {
        m_nWidth = info.bmWidth;
        m_nHeight = info.bmHeight;
    }
}

bool CUxImage::SetPackedResource(HINSTANCE instance, int id) {
    SetBitmap(nullptr);
    HRSRC found = ::FindResourceW(instance, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    HGLOBAL loaded = found ? ::LoadResource(instance, found) : nullptr;
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    // A failure leaves no bitmap and a size of 0 by 0, from the SetBitmap call above.
    if (!data || !m_packed.Open(static_cast<const uint8_t*>(data), ::SizeofResource(instance, found))) return false;
    m_nWidth = m_packed.Width();
    m_nHeight = m_packed.Height();
    return true;
}

void CUxImage::PaintPacked(HDC hdc) const {
    int first = 0, last = m_nHeight;
    RECT clip = {};
    // Only rows inside the clip box are unpacked; if it cannot be had, the whole height is
    // painted.
    if (::GetClipBox(hdc, &clip) != ERROR) {
        first = std::max(0, static_cast<int>(clip.top));
        last = std::min(m_nHeight, static_cast<int>(clip.bottom));
    }
    if (first >= last) return;
    // DIB rows are padded to 4 bytes: 101 pixels take 303 bytes, so the stride is 304.
    const int stride = (m_nWidth * 3 + 3) / 4 * 4;
    std::unique_ptr<uint8_t[]> band(new (std::nothrow) uint8_t[static_cast<size_t>(stride) * kBandRows]);
    if (!band) return;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = m_nWidth;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    for (int top = first; top < last; top += kBandRows) {
        // The last band may be shorter: 40 rows go out as 16, 16 and 8.
        const int rows = std::min(kBandRows, last - top);
        // Bottom-up, as a DIB's rows are by default.
        for (int r = 0; r < rows; ++r) m_packed.UnpackRow(top + r, band.get() + static_cast<size_t>(rows - 1 - r) * stride);
        // Must match the rows just unpacked, since the buffer is laid out bottom-up for exactly
        // that many.
        info.bmiHeader.biHeight = rows;
        ::SetDIBitsToDevice(hdc, 0, top, m_nWidth, rows, 0, 0, 0, rows, band.get(), &info, DIB_RGB_COLORS);
    }
}

void CUxImage::Paint(HDC hdc) {
    // Packed artwork is only painted opaque; with m_bTransparent set, drawing depends on m_hBitmap
    // alone.
    if (m_packed.Height() > 0 && !m_bTransparent) {
        PaintPacked(hdc);
        return;
    }
    if (!m_hBitmap) return;
    win::MemoryDc memory(::CreateCompatibleDC(hdc));
    if (!memory) return;
    // Declared after the memory DC, so it is destroyed first, while that DC still exists.
    win::ScopedSelect select(memory.Get(), m_hBitmap);
    if (m_bTransparent) {
        // gdi32's own, which msimg32's TransparentBlt forwards to: one DLL fewer to load.
        ::GdiTransparentBlt(hdc, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top,
                            memory.Get(), 0, 0, m_nWidth, m_nHeight, kSkinColorKey);
    } else {
        ::BitBlt(hdc, 0, 0, m_nWidth, m_nHeight, memory.Get(), 0, 0, SRCCOPY);
    }
}
