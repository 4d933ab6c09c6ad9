// A progress bar control: a framed track filled from the left by the percent done.
#pragma once

#include "skin/UxBaseControl.h"

class CUxProgressBar : public CUxBaseControl {
public:
    CUxProgressBar();

    void Paint(HDC hdc) override;
    // Held to 0..100; with `redraw`, repaints the bar when the value changed.
    void SetPercent(int percent, bool redraw);
    int GetPercent() const { return m_nPercent; }
    void SetVisible(bool visible, bool redraw);

    int m_nPercent;
    bool m_bVisible;
    COLORREF m_crTrack;
    COLORREF m_crFrame;
    COLORREF m_crFill;
};
