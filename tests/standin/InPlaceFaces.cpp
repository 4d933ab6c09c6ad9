// The control's IOleInPlaceObject and IOleInPlaceActiveObject faces.
#include <oleidl.h>

#include "ControlSite.h"

namespace standin {

// Both faces answer with the same view window.
HRESULT CInPlaceFace::GetWindow(HWND* phwnd) { return m_control.ViewWindow(phwnd); }

HRESULT CInPlaceFace::InPlaceDeactivate() { return m_control.DeactivateInPlace(); }

HRESULT CInPlaceFace::UIDeactivate() { return m_control.DeactivateUI(); }

// The clipping rectangle is ignored. A position of left 10, top 20, right 110, bottom 70 makes the
// view 100 wide and 50 high.
HRESULT CInPlaceFace::SetObjectRects(LPCRECT pos, LPCRECT) {
    HWND view = m_control.m_viewWnd;
    if (view && pos)
        ::SetWindowPos(view, nullptr, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

HRESULT CActiveFace::GetWindow(HWND* phwnd) { return m_control.ViewWindow(phwnd); }

HRESULT CActiveFace::TranslateAccelerator(LPMSG msg) {
    if (!msg) return E_POINTER;
    Note("accel " + Hex(msg->message) + " " + Hex(static_cast<unsigned long>(msg->wParam)));
    // S_FALSE tells the host that the key was not used and is its own to handle.
    return g_consumeAccelerators ? S_OK : S_FALSE;
}

}  // namespace standin
