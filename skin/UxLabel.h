// A label control: one text in its own font, size, underline and colour. The font
// is built lazily at paint time after any setter marked it stale.
#pragma once

#include <string>

#include "skin/UxBaseControl.h"
#include "win/Handles.h"

class CUxLabel : public CUxBaseControl {
public:
    CUxLabel();
    ~CUxLabel() override;

    void Paint(HDC hdc) override;
    // Each stores its value, marks the font stale and, with `redraw`, repaints the
    // label's area before returning.
    virtual void SetText(const std::wstring& text, bool redraw);
    virtual void SetFontHeight(int height, bool redraw);
    virtual void SetFaceName(const std::wstring& faceName, bool redraw);
    virtual void SetUnderline(bool underline, bool redraw);
    virtual std::wstring GetText() const;
    virtual void SetTextColor(COLORREF color, bool redraw);
    // Adopts the font, which the label then owns.
    virtual void SetFont(HFONT font);

    std::wstring m_strText;
    int m_nFontHeight;
    std::wstring m_strFaceName;
    int m_nUnderline;
    COLORREF m_crTextColor;
    win::Font m_hFont;
    bool m_bFontStale;

private:
    void Changed(bool redraw);
};
