#include "skin/UxImage.h"

#include "win/Handles.h"

CUxImage::CUxImage() : m_nWidth(0), m_nHeight(0), m_hBitmap(nullptr), m_bTransparent(false) {}

CUxImage::~CUxImage() = default;

int CUxImage::GetWidth() const { return m_nWidth; }

int CUxImage::GetHeight() const { return m_nHeight; }

void CUxImage::SetBitmap(HBITMAP bitmap) {
    m_hBitmap = bitmap;
    m_nWidth = m_nHeight = 0;
    BITMAP info = {};
    if (bitmap && ::GetObjectW(bitmap, sizeof(info), &info)) {
        m_nWidth = info.bmWidth;
        m_nHeight = info.bmHeight;
    }
}

void CUxImage::Paint(HDC hdc) {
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
