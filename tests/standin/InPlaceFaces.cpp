// The control's IOleInPlaceObject and IOleInPlaceActiveObject faces.
#include <mshtmhst.h>
#include <oleidl.h>

#include "ControlSite.h"

namespace standin {

namespace {
// MSHTML's command group, {DE4BA900-59CA-11CF-9592-444553540000}; the import
// libraries do not carry it.
const GUID kCgidMshtml = {0xDE4BA900, 0x59CA, 0x11CF, {0x95, 0x92, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
}  // namespace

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
    // UI-active, MSHTML offers the key to its host's UI handler first.
    if (m_control.m_uiActive) {
        Ref<IDocHostUIHandler> h = m_control.CurrentHandler();
        if (h) {
            HRESULT hr = h->TranslateAccelerator(msg, &kCgidMshtml, 0);
            Note("host accel " + Hex(static_cast<unsigned long>(hr)));
            if (hr == S_OK) return S_OK;
        }
    }
    Note("accel " + Hex(msg->message) + " " + Hex(static_cast<unsigned long>(msg->wParam)));
    return g_consumeAccelerators ? S_OK : S_FALSE;
}

}  // namespace standin
