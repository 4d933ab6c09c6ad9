// The control's IOleObject and IPersistStreamInit faces: its life as an embedded object.
#include <oleidl.h>

#include "ControlSite.h"
#include "StandIn.h"

namespace standin {

// The new site is stored with a reference of its own before the ambients are asked. A null site
// drops the stored one and asks nothing.
HRESULT COleObjectFace::SetClientSite(IOleClientSite* site) {
    m_control.m_clientSite = Ref<IOleClientSite>::Share(site);
    Note(site ? "site set" : "site cleared");
    if (site) {
        m_control.AskAmbients();
        m_control.NoteFeatures();
    }
    return S_OK;
}

HRESULT COleObjectFace::GetClientSite(IOleClientSite** pp) {
    *pp = m_control.m_clientSite.get();
    // The caller gets a reference of its own to release; with no site set it gets null and still
    // S_OK.
    if (*pp) (*pp)->AddRef();
    return S_OK;
}

HRESULT COleObjectFace::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

HRESULT COleObjectFace::Close(DWORD) {
    Note("close");
    m_control.AbortPending();
    // Pending work is aborted before the document and the frames go. The client site stays set.
    ReleaseLater(m_control.m_doc);
    m_control.m_frames.clear();
    return S_OK;
}

HRESULT COleObjectFace::DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND, LPCRECT) {
    if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_SHOW && verb != OLEIVERB_UIACTIVATE)
        return OLEOBJ_E_INVALIDVERB;
    // IE asks for OLEMISC_SETCLIENTSITEFIRST and cannot activate without its site.
    if (!m_control.m_clientSite) {
        Fault("DoVerb before SetClientSite");
        return E_UNEXPECTED;
    }
    // The site passed with the verb wins over the stored one, though a stored one must exist
    // either way. An existing view window skips activation, so a repeated SHOW returns S_OK at
    // once, while UIACTIVATE activates in place first when it has to.
    IOleClientSite* site = activeSite ? activeSite : m_control.m_clientSite.get();
    if (!m_control.m_viewWnd) {
        HRESULT hr = m_control.ActivateInPlace(site);
        if (hr != S_OK) return hr;
    }
    if (verb == OLEIVERB_UIACTIVATE) m_control.ActivateUI();
    return S_OK;
}

HRESULT COleObjectFace::GetMiscStatus(DWORD, DWORD* status) {
    *status = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE |
              OLEMISC_RECOMPOSEONRESIZE;
    return S_OK;
}

HRESULT CPersistFace::GetClassID(CLSID* clsid) {
    *clsid = kClsidWebBrowser;
    return S_OK;
}

HRESULT CPersistFace::IsDirty() { return S_FALSE; }

HRESULT CPersistFace::InitNew() {
    Note("initnew");
    return S_OK;
}

}  // namespace standin
