// Our own ActiveX host window. A window of this class creates the control its
// window text names when it is created: a "{CLSID}" or a ProgID creates that
// control; an address creates the WebBrowser control and loads the address. It is
// the control's OLE client site, in-place site and frame, answers its ambient
// properties (what it may download, user mode, silent) and its host-UI questions
// (asking an external handler first), and hands keyboard and mouse messages to the
// control's accelerator translation on WM_FORWARDMSG.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "win/DocHostUIHandlerDispatch.h"

namespace win {

constexpr wchar_t kAxHostClass[] = L"QuoviAxHost";
// Offers a MSG (lParam) to the hosted control's accelerator translation; non-zero
// when the control consumed it.
constexpr UINT WM_FORWARDMSG = 0x037F;
// Extra window bytes the host class uses; a superclass adds its own after them.
constexpr int kAxHostWindowExtra = sizeof(LONG_PTR);

// Registers the host class once per process; true when it is available.
bool RegisterAxHostClass(HINSTANCE instance);

// The registered message the host window answers with the hosted control's
// IUnknown, with a reference for the caller (null before the control exists).
UINT AxGetControlMessage();

// Client-side handle to a host window, as the class library's CAxWindow.
class CAxWindow {
public:
    CAxWindow() = default;
    explicit CAxWindow(HWND hWnd) : m_hWnd(hWnd) {}

    // The hosted control's interface, with a reference for the caller.
    HRESULT QueryControl(REFIID iid, void** ppv) const;
    template <class Q>
    HRESULT QueryControl(Q** pp) const {
        return QueryControl(__uuidof(Q), reinterpret_cast<void**>(pp));
    }
    // The handler the host asks first for its host-UI answers; null removes it.
    HRESULT SetExternalUIHandler(IDocHostUIHandlerDispatch* handler) const;

    HWND m_hWnd = nullptr;
};

}  // namespace win
