// The control's IWebBrowser2 and IConnectionPointContainer faces.
#include <exdisp.h>
#include <olectl.h>

#include <string>

#include "ControlSite.h"

namespace standin {

// A null url becomes an empty string, and taking the length from SysStringLen keeps any characters
// after an embedded null. The flags, target, post data and headers are ignored. The hop count
// restarts before Begin because this navigation comes from the host, not from a page's script.
HRESULT CBrowserFace::Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) {
    std::wstring u = url ? std::wstring(url, ::SysStringLen(url)) : std::wstring();
    Note("navigate " + Utf8(u));
    m_control.m_scriptHops = 0;
    m_control.Begin(u);
    return S_OK;
}

HRESULT CBrowserFace::Navigate2(VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) {
    std::wstring u = VariantString(url);
    Note("navigate2 " + Utf8(u));
    // IE asks its site for the host's flags inside the first Navigate2, before any
    // document of the address exists.
    if (!m_control.m_navigated) {
        m_control.m_navigated = true;
        m_control.ProbeSiteHostInfo();
    }
    m_control.m_scriptHops = 0;
    m_control.Begin(u);
    return S_OK;
}

HRESULT CBrowserFace::Refresh() {
    Note("refresh");
    const std::wstring& url = m_control.m_url;
    // rfind with position 0 matches only at the start, so "about:blank" is skipped while an
    // address that merely contains "about:" further on is fetched again. Before the first
    // navigation the address is empty and nothing happens.
    if (!url.empty() && url.rfind(L"about:", 0) != 0) m_control.StartFetch(url, JOB_REFRESH);
    return S_OK;
}

HRESULT CBrowserFace::Stop() {
    Note("stop");
    m_control.AbortPending();
    return S_OK;
}

HRESULT CBrowserFace::put_Silent(VARIANT_BOOL b) {
    // Any non-zero value counts as true, so a host that puts 1 reads back VARIANT_TRUE, which is
    // -1.
    m_silent = b != VARIANT_FALSE;
    Note(std::string("silent ") + (m_silent ? "1" : "0"));
    return S_OK;
}

HRESULT CBrowserFace::get_Silent(VARIANT_BOOL* b) {
    *b = m_silent ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CBrowserFace::put_RegisterAsDropTarget(VARIANT_BOOL b) {
    Note(std::string("droptarget ") + (b ? "1" : "0"));
    return S_OK;
}

HRESULT CBrowserFace::get_Document(IDispatch** p) {
    if (!p) return E_POINTER;
    const Ref<CDocument>& doc = m_control.m_doc;
    *p = doc ? static_cast<IHTMLDocument2*>(doc.get()) : nullptr;
    // The caller receives a reference of its own; with no document yet it gets S_OK and a null
    // pointer.
    if (*p) (*p)->AddRef();
    return S_OK;
}

HRESULT CBrowserFace::get_LocationURL(BSTR* p) {
    if (!p) return E_POINTER;
    return GiveBstr(p, m_control.m_url);
}

HRESULT CBrowserFace::get_Busy(VARIANT_BOOL* p) {
    *p = m_control.m_pendingId || m_control.m_loadingFrames ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CPointsFace::FindConnectionPoint(REFIID riid, IConnectionPoint** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    if (!IsEqualIID(riid, DIID_DWebBrowserEvents2)) return CONNECT_E_NOCONNECTION;
    // Final drops m_point, so a late call gets E_UNEXPECTED.
    if (!m_control.m_point) return E_UNEXPECTED;
    *pp = m_control.m_point.get();
    (*pp)->AddRef();
    return S_OK;
}

}  // namespace standin
