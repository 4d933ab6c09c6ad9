// In-place and UI activation of a control, in the order IE keeps with its host.
#include <oleidl.h>

#include "ControlSite.h"
#include "StandIn.h"

namespace standin {

HRESULT CControlSite::ActivateInPlace(IOleClientSite* site) {
    IOleInPlaceSite* ip = nullptr;
    if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&ip)))) return E_NOINTERFACE;
    m_inPlaceSite = Ref<IOleInPlaceSite>(ip);
    if (ip->CanInPlaceActivate() != S_OK) return E_FAIL;
    ip->OnInPlaceActivate();
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* doc = nullptr;
    RECT pos = {}, clip = {};
    OLEINPLACEFRAMEINFO info = {};
    info.cb = sizeof(info);
    ip->GetWindowContext(&frame, &doc, &pos, &clip, &info);
    m_frame = Ref<IOleInPlaceFrame>(frame);
    if (doc) doc->Release();
    HWND parent = nullptr;
    ip->GetWindow(&parent);
    m_hostWnd = parent;
    m_viewWnd = CreateView(parent, pos);
    Note("inplace activate");
    // IE calls no OnPosRectChange here: its size is the host's to give.
    return S_OK;
}

// The rectangle holds edges while CreateWindowExW wants a size: left 10 and right 210 give a width
// of 200. The user data is set after creation, so messages sent during CreateWindowExW arrive
// before the window has its pointer to this object.
HWND CControlSite::CreateView(HWND parent, const RECT& pos) {
    HWND view = ::CreateWindowExW(0, kStandInViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, pos.left,
                                  pos.top, pos.right - pos.left, pos.bottom - pos.top, parent, nullptr, g_module,
                                  nullptr);
    ::SetWindowLongPtrW(view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return view;
}

// The flag is set before the host is called, so a nested call does not announce the activation
// twice. A repeated call just moves the focus.
void CControlSite::ActivateUI() {
    if (!m_uiActive) {
        m_uiActive = true;
        if (m_frame) m_frame->SetActiveObject(&m_active, L"StandIn");
        if (m_inPlaceSite) m_inPlaceSite->OnUIActivate();
        Note("ui activate");
    }
    // A UI-active page takes the keyboard focus into its own window.
    if (m_viewWnd && ::GetFocus() != m_viewWnd) ::SetFocus(m_viewWnd);
}

// m_viewWnd marks the in-place state, so a second call does nothing. UI deactivation goes first
// because it still needs the frame and site, which are released last.
HRESULT CControlSite::DeactivateInPlace() {
    if (!m_viewWnd) return S_OK;
    DeactivateUI();
    ::DestroyWindow(m_viewWnd);
    m_viewWnd = nullptr;
    if (m_inPlaceSite) m_inPlaceSite->OnInPlaceDeactivate();
    m_inPlaceSite.reset();
    m_frame.reset();
    Note("inplace deactivate");
    return S_OK;
}

// Clearing the flag first keeps a nested call from telling the host twice.
HRESULT CControlSite::DeactivateUI() {
    if (!m_uiActive) return S_OK;
    m_uiActive = false;
    if (m_frame) m_frame->SetActiveObject(nullptr, nullptr);
    if (m_inPlaceSite) Note("ui deactivate " + Hex(static_cast<unsigned long>(m_inPlaceSite->OnUIDeactivate(FALSE))));
    return S_OK;
}

// The handle is null, with E_FAIL, before activation and again after DeactivateInPlace.
HRESULT CControlSite::ViewWindow(HWND* phwnd) const {
    *phwnd = m_viewWnd;
    return m_viewWnd ? S_OK : E_FAIL;
}

}  // namespace standin
