/*
 * Paints a bar in three layers, each over the last: frame, track, then the filled part. The
 * setters change the state Paint reads, and ask for a redraw only on a real change.
 */
#include "skin/UxProgressBar.h"

#include "win/Handles.h"

CUxProgressBar::CUxProgressBar()
    : m_nPercent(0), m_bVisible(true), m_crTrack(RGB(0x16, 0x23, 0x3f)), m_crFrame(RGB(0x2c, 0x3d, 0x66)),
      m_crFill(RGB(0xd9, 0xb4, 0x5a)) {}

void CUxProgressBar::Paint(HDC hdc) {
    // Below 3 pixels, the one-pixel frame on both sides leaves no room inside.
    if (!m_bVisible || m_rect.right - m_rect.left < 3 || m_rect.bottom - m_rect.top < 3) return;
    win::GdiObject<HBRUSH> frame(::CreateSolidBrush(m_crFrame));
    win::GdiObject<HBRUSH> track(::CreateSolidBrush(m_crTrack));
    win::GdiObject<HBRUSH> fill(::CreateSolidBrush(m_crFill));
    RECT inner = {m_rect.left + 1, m_rect.top + 1, m_rect.right - 1, m_rect.bottom - 1};
    ::FillRect(hdc, &m_rect, frame.Get());
    ::FillRect(hdc, &inner, track.Get());
    RECT done = inner;
    // Multiplying before dividing keeps the precision: 33 percent of 198 pixels is 6534 / 100 =
    // 65.
    done.right = inner.left + (inner.right - inner.left) * m_nPercent / 100;
    if (done.right > done.left) ::FillRect(hdc, &done, fill.Get());
}

void CUxProgressBar::SetPercent(int percent, bool redraw) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    // Compared after clamping, so 150 on a full bar changes nothing.
    if (percent == m_nPercent) return;
    m_nPercent = percent;
    if (redraw) Invalidate();
}

void CUxProgressBar::SetVisible(bool visible, bool redraw) {
    if (visible == m_bVisible) return;
    m_bVisible = visible;
    if (redraw) Invalidate();
}
