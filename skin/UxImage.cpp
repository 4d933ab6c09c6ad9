#include "skin/UxImage.h"

#include "win/Handles.h"

CUxImage::CUxImage()
    : m_nWidth(0), m_nHeight(0), m_hBitmap(nullptr), m_bTransparent(false), m_pDib(nullptr), m_pDibBits(nullptr) {}

CUxImage::~CUxImage() = default;

int CUxImage::GetWidth() const { return m_nWidth; }

int CUxImage::GetHeight() const { return m_nHeight; }

void CUxImage::SetBitmap(HBITMAP bitmap) {
    m_hBitmap = bitmap;
    m_pDib = nullptr;
    m_pDibBits = nullptr;
    m_nWidth = m_nHeight = 0;
    BITMAP info = {};
    if (bitmap && ::GetObjectW(bitmap, sizeof(info), &info)) {
        m_nWidth = info.bmWidth;
        m_nHeight = info.bmHeight;
    }
}

bool CUxImage::SetBitmapResource(HINSTANCE instance, int id) {
    SetBitmap(nullptr);
    HRSRC found = ::FindResourceW(instance, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(2) /* RT_BITMAP */);
    HGLOBAL loaded = found ? ::LoadResource(instance, found) : nullptr;
    const auto* info = static_cast<const BITMAPINFO*>(loaded ? ::LockResource(loaded) : nullptr);
    DWORD size = found ? ::SizeofResource(instance, found) : 0;
    if (!info || size < sizeof(BITMAPINFOHEADER)) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > size || h.biCompression != BI_RGB || h.biPlanes != 1 ||
        h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == LONG(0x80000000) || h.biBitCount < 16)
        return false;
    // Rows are padded to four bytes; 16 bits and more carry no colour table here.
    const unsigned long long stride = (static_cast<unsigned long long>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
    const unsigned long long rows = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
    const unsigned long long offset = h.biSize + static_cast<unsigned long long>(h.biClrUsed) * sizeof(RGBQUAD);
    if (offset + stride * rows > size) return false;
    m_pDib = info;
    m_pDibBits = reinterpret_cast<const BYTE*>(info) + offset;
    m_nWidth = h.biWidth;
    m_nHeight = static_cast<int>(rows);
    return true;
}

void CUxImage::Paint(HDC hdc) {
    if (m_pDib && !m_bTransparent) {
        ::SetDIBitsToDevice(hdc, 0, 0, m_nWidth, m_nHeight, 0, 0, 0, m_nHeight, m_pDibBits, m_pDib, DIB_RGB_COLORS);
        return;
    }
    if (!m_hBitmap) return;
    win::MemoryDc memory(::CreateCompatibleDC(hdc));
    if (!memory) return;
    win::ScopedSelect select(memory.Get(), m_hBitmap);
    if (m_bTransparent) {
        ::TransparentBlt(hdc, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top,
                         memory.Get(), 0, 0, m_nWidth, m_nHeight, kSkinColorKey);
    } else {
        ::BitBlt(hdc, 0, 0, m_nWidth, m_nHeight, memory.Get(), 0, 0, SRCCOPY);
    }
}
