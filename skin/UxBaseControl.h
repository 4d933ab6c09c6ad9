// Windowless skin controls: a rectangle inside an owner window, a cursor, and
// virtual mouse and paint handlers.
#pragma once

#include <windows.h>

class CUxBaseControl {
public:
    CUxBaseControl();
    virtual ~CUxBaseControl();
    CUxBaseControl(const CUxBaseControl&) = delete;
    CUxBaseControl& operator=(const CUxBaseControl&) = delete;

    // Each makes m_hCursor current; true when the control handled the mouse.
    virtual bool OnLButtonDown(WPARAM flags, POINT point);
    virtual bool OnLButtonUp(WPARAM flags, POINT point);
    virtual bool OnMouseMove(WPARAM flags, POINT point);
    virtual void Paint(HDC hdc);
    virtual void SetRect(const RECT& rect);
    virtual RECT GetRect() const;
    virtual void SetOwner(HWND owner);

    // Erases and repaints the control's area of its owner before returning.
    void Invalidate();

    // Filled directly by the forms that build their content.
    RECT m_rect;
    HWND m_hOwner;
    HCURSOR m_hCursor;
};
