/*
 * Draws a text with a font built from the label's own fields. The setters store a value and go
 * through Changed, which marks the font stale; the next Paint rebuilds it, draws, and puts the DC
 * back as it was.
 */
#include "skin/UxLabel.h"

CUxLabel::CUxLabel()
    : m_nFontHeight(20),
      m_strFaceName(L"\u5fae\u8f6f\u96c5\u9ed1"),  // 微软雅黑
      m_nUnderline(0),
      m_crTextColor(RGB(255, 255, 255)),
      m_bFontStale(false) {}

CUxLabel::~CUxLabel() = default;

void CUxLabel::Changed(bool redraw) {
    m_bFontStale = true;
    if (redraw) Invalidate();
}

void CUxLabel::SetText(const std::wstring& text, bool redraw) {
    m_strText = text;
    Changed(redraw);
}

void CUxLabel::SetFontHeight(int height, bool redraw) {
    m_nFontHeight = height;
    Changed(redraw);
}

void CUxLabel::SetFaceName(const std::wstring& faceName, bool redraw) {
    m_strFaceName = faceName;
    Changed(redraw);
}

void CUxLabel::SetUnderline(bool underline, bool redraw) {
    m_nUnderline = underline ? 1 : 0;
    Changed(redraw);
}

std::wstring CUxLabel::GetText() const { return m_strText; }

void CUxLabel::SetTextColor(COLORREF color, bool redraw) {
    m_crTextColor = color;
    Changed(redraw);
}

void CUxLabel::SetFont(HFONT font) {
    // The adopted font lasts until a Paint finds the font stale and replaces it with one built
    // from the fields.
    m_hFont.Reset(font);
}

void CUxLabel::Paint(HDC hdc) {
    int saved = ::SaveDC(hdc);
    int oldMode = ::SetBkMode(hdc, TRANSPARENT);
    COLORREF oldColor = ::SetTextColor(hdc, m_crTextColor);
    if (m_bFontStale) {
        // A positive height is the cell height, internal leading included, not the character
        // height.
        m_hFont.Reset(::CreateFontW(m_nFontHeight, 0, 0, 0, FW_DONTCARE, FALSE, m_nUnderline, FALSE, ANSI_CHARSET,
                                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                    FF_SWISS | DEFAULT_PITCH, m_strFaceName.c_str()));
        m_bFontStale = false;
    }
    // Without a font of its own, the label draws with whatever font the DC already has.
    HGDIOBJ oldFont = m_hFont ? ::SelectObject(hdc, m_hFont.Get()) : nullptr;
    RECT r = m_rect;
    ::DrawTextW(hdc, m_strText.c_str(), static_cast<int>(m_strText.size()), &r, 0);
    if (oldFont) ::SelectObject(hdc, oldFont);
    ::SetTextColor(hdc, oldColor);
    ::SetBkMode(hdc, oldMode);
    ::RestoreDC(hdc, saved);
}
