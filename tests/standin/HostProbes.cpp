// What the control asks of its host as IE does: the site's ambient properties, the
// process's feature controls, and the UI handler's answers.
#include <idispids.h>
#include <mshtmdid.h>
#include <mshtmhst.h>
#include <urlmon.h>

#include <string>

#include "ControlSite.h"

namespace standin {

namespace {

// One ambient property as the journal writes it.
std::string AmbientAnswer(IDispatch* ambient, DISPID id) {
    VARIANT v;
    ::VariantInit(&v);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    HRESULT hr = ambient->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
    std::string answer;
    if (FAILED(hr))
        answer = "error " + Hex(static_cast<unsigned long>(hr));
    else if (v.vt == VT_I4)
        answer = Hex(static_cast<unsigned long>(v.lVal));
    else if (v.vt == VT_BOOL)
        answer = v.boolVal ? "true" : "false";
    else
        answer = "vt " + std::to_string(v.vt);
    ::VariantClear(&v);
    return answer;
}

}  // namespace

// As IE does once it has its site: what it may download, whether it runs for a
// user and whether it may show dialogs, from the site's ambient properties.
void CControlSite::AskAmbients() {
    IDispatch* ambient = nullptr;
    if (FAILED(m_clientSite->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient))) || !ambient) {
        Note("ambient none");
        return;
    }
    static const struct {
        DISPID id;
        const char* name;
    } kAmbients[] = {{DISPID_AMBIENT_DLCONTROL, "dlcontrol"},
                     {DISPID_AMBIENT_USERMODE, "usermode"},
                     {DISPID_AMBIENT_SILENT, "silent"},
                     {DISPID_AMBIENT_OFFLINEIFNOTCONNECTED, "offline"}};
    for (const auto& a : kAmbients) Note(std::string("ambient ") + a.name + " " + AmbientAnswer(ambient, a.id));
    ambient->Release();
}

// The process's feature controls as the control finds them: bit n for feature n.
void CControlSite::NoteFeatures() {
    unsigned long on = 0;
    for (int f = 0; f < FEATURE_ENTRY_COUNT; ++f)
        if (::CoInternetIsFeatureEnabled(static_cast<INTERNETFEATURELIST>(f), GET_FEATURE_FROM_PROCESS) == S_OK)
            on |= 1ul << f;
    Note("features " + Hex(on));
}

// The handler MSHTML would ask: the document's own once installed, else the site's.
Ref<IDocHostUIHandler> CControlSite::CurrentHandler() {
    if (m_doc && m_doc->Handler()) return Ref<IDocHostUIHandler>::Share(m_doc->Handler());
    IDocHostUIHandler* h = nullptr;
    if (m_clientSite) m_clientSite->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(&h));
    return Ref<IDocHostUIHandler>(h);
}

void CControlSite::ProbeSiteHostInfo() {
    IDocHostUIHandler* h = nullptr;
    if (!m_clientSite || FAILED(m_clientSite->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(&h))))
        return;
    DOCHOSTUIINFO info = {};
    info.cbSize = sizeof(info);
    if (SUCCEEDED(h->GetHostInfo(&info))) Note("hostinfo site " + Hex(info.dwFlags));
    h->Release();
}

HRESULT CControlSite::ProbeContextMenu() {
    Ref<IDocHostUIHandler> h = CurrentHandler();
    if (!h) return S_FALSE;
    POINT pt = {10, 10};
    HRESULT hr = h->ShowContextMenu(CONTEXT_MENU_DEFAULT, &pt, nullptr, nullptr);
    Note("contextmenu " + Hex(static_cast<unsigned long>(hr)));
    return hr;
}

void CControlSite::ProbeExternal() {
    Ref<IDocHostUIHandler> h = CurrentHandler();
    if (!h) return;
    IDispatch* external = reinterpret_cast<IDispatch*>(1);
    HRESULT hr = h->GetExternal(&external);
    Note("external " + Hex(static_cast<unsigned long>(hr)) + (external ? " set" : " null"));
    if (external && SUCCEEDED(hr)) external->Release();
}

}  // namespace standin
