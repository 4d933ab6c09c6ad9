// A borderless top-level window that paints its windowless controls in list order
// and routes the mouse to the topmost control under the pointer.
#pragma once

#include <initializer_list>
#include <vector>

#include "skin/UxBaseControl.h"

// Where a window of this size stands centred on the work area of the monitor
// `window` is on (the primary one for a window on none), in screen coordinates.
POINT CentredOnWorkArea(HWND window, int width, int height);

class CUxForm : public CUxBaseControl {
public:
    CUxForm();
    ~CUxForm() override;

    bool OnLButtonDown(WPARAM flags, POINT point) override;
    bool OnMouseMove(WPARAM flags, POINT point) override;
    void Paint(HDC hdc) override;

    // Only after Create: the control gets this window as its owner.
    virtual bool AddControl(CUxBaseControl* control);
    // Creates the invisible popup window once; true when the form has a window. The
    // class's procedure hands its messages to FormWindowProc.
    virtual bool Create(const wchar_t* className, const wchar_t* windowName, HINSTANCE instance);
    // Centres the window on the work area and shows it.
    virtual bool Show(int showCommand);
    virtual bool Close();
    virtual HWND GetHwnd() const;
    virtual LRESULT WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // True when the form consumed the message; the base form consumes none.
    virtual BOOL PreTranslateMessage(MSG* pMsg);

    // The control added last whose rectangle holds the point, or null.
    CUxBaseControl* HitTest(POINT point) const;

    // A form's rectangle is its window's placement on the screen, which Create uses.
    using CUxBaseControl::SetRect;
    void SetRect(int x, int y, int width, int height);

    // A form has no owner; it redraws its own window over its size.
    void Invalidate();

    // The procedure of every form's window. The form comes with the window's creation
    // (Create passes it) and is kept with the window from WM_NCCREATE to WM_NCDESTROY;
    // each message in between goes to its WindowProc. Messages before, and those of a
    // window without a form, are DefWindowProcW's. No exception leaves it.
    static LRESULT CALLBACK FormWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // Once the window has had its WM_NCDESTROY and the last of the form's own messages
    // has returned: nothing of the window reaches the form any more, and no call of
    // its own is left to return into it, so a form that owns itself may free itself
    // here (and touch nothing after).
    virtual void OnFinalMessage();
    // The routing the concrete forms use. Maps the mouse messages to the virtual
    // handlers; false when the message is not one of them.
    bool RouteMouseMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // A mouse message's point in client coordinates, both halves unsigned.
    static POINT MousePoint(LPARAM lParam);
    // Hit-tests and forwards a mouse move to the control under the point.
    bool ForwardMouseMove(WPARAM flags, POINT point);
    // A press: false off the controls; on one of the drag areas, `drag` runs and the
    // press is handled; any other control has the press itself.
    template <class Drag>
    bool PressControl(WPARAM flags, POINT point, std::initializer_list<const CUxBaseControl*> dragAreas, Drag drag);
    // The same, the drag areas moving the window with the mouse.
    bool PressControl(WPARAM flags, POINT point, std::initializer_list<const CUxBaseControl*> dragAreas);
    // A release goes to the control under the point, wherever the press was; that
    // control comes back for the form's action, null off the controls.
    CUxBaseControl* ReleaseControl(WPARAM flags, POINT point);
    // The system's modal move loop drags the window until the button is released.
    void BeginDrag();
    // WM_PAINT: paints every control into the paint context.
    LRESULT OnPaintMessage();
    // What a form answers to the messages it does not handle itself: WM_PAINT paints
    // the controls, the mouse goes to the handlers, and WM_ACTIVATE back in front
    // (Alt+Tab, a click on the skin) and not minimised runs `takeKeys`, which hands
    // the keys to the form's page and says whether it has one. The rest, and an
    // activation without a page, is DefWindowProcW's.
    template <class TakeKeys>
    LRESULT DefaultFormProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, TakeKeys takeKeys);
    // The same for a form without a page.
    LRESULT DefaultFormProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

public:
    // Null before the window exists and once it has gone.
    HWND m_hWnd;
    std::vector<CUxBaseControl*> m_controls;

private:
    // Calls of WindowProc from FormWindowProc on the stack (a modal loop inside one
    // nests more), and whether the window has had its WM_NCDESTROY.
    int m_nMessagesOnStack = 0;
    bool m_bWindowGone = false;
};

template <class Drag>
bool CUxForm::PressControl(WPARAM flags, POINT point, std::initializer_list<const CUxBaseControl*> dragAreas,
                           Drag drag) {
    CUxBaseControl* hit = HitTest(point);
    if (!hit) return false;
    for (const CUxBaseControl* area : dragAreas) {
        if (hit == area) {
            drag();
            return true;
        }
    }
    return hit->OnLButtonDown(flags, point);
}

template <class TakeKeys>
LRESULT CUxForm::DefaultFormProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, TakeKeys takeKeys) {
    switch (message) {
    case WM_PAINT:
        return OnPaintMessage();
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam) && takeKeys()) return 0;
        break;
    default:
        if (RouteMouseMessage(message, wParam, lParam)) return 0;
        break;
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}
