// A borderless top-level window that paints its windowless controls in list order
// and routes the mouse to the topmost control under the pointer.
#pragma once

#include <vector>

#include "skin/UxBaseControl.h"

class CUxForm : public CUxBaseControl {
public:
    CUxForm();
    ~CUxForm() override;

    bool OnLButtonDown(WPARAM flags, POINT point) override;
    bool OnMouseMove(WPARAM flags, POINT point) override;
    void Paint(HDC hdc) override;

    // Only after Create: the control gets this window as its owner.
    virtual bool AddControl(CUxBaseControl* control);
    // Creates the invisible popup window once; true when the form has a window.
    virtual bool Create(const wchar_t* className, const wchar_t* windowName, HINSTANCE instance);
    // Centres the window on the work area and shows it.
    virtual bool Show(int showCommand);
    virtual bool Close();
    virtual HWND GetHwnd() const;
    virtual LRESULT WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL PreTranslateMessage(MSG* pMsg);

    // The control added last whose rectangle holds the point, or null.
    CUxBaseControl* HitTest(POINT point) const;

    // A form's rectangle is its placement: x, y, width, height.
    using CUxBaseControl::SetRect;
    void SetRect(int x, int y, int width, int height);

    // A form has no owner; it redraws its own window over m_rect.
    void Invalidate();

protected:
    // The routing both concrete forms use. Maps the mouse messages to the virtual
    // handlers; false when the message is not one of them.
    bool RouteMouseMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Hit-tests and forwards a mouse move to the control under the point.
    bool ForwardMouseMove(WPARAM flags, POINT point);
    // The system's modal move loop drags the window until the button is released.
    void BeginDrag();
    // WM_PAINT: paints every control into the paint context.
    LRESULT OnPaintMessage();

public:
    HWND m_hWnd;
    std::vector<CUxBaseControl*> m_controls;
};
