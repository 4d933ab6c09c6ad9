/*
 * Fires browser events at the sinks a host has advised and reads back what they decided. Advise
 * keeps a dispatch pointer under each cookie; the event methods build their arguments in declared
 * order and hand them to Fire, which invokes the sinks one after another. Answers such as cancel
 * come back through cells that the event method reads once Fire returns. The sinks of one event
 * share those cells, so a later sink can overwrite an earlier one's answer.
 */
#include "Events.h"

#include <exdispid.h>
#include <olectl.h>

#include <algorithm>

namespace standin {

HRESULT CEventPoint::QueryInterface(REFIID riid, void** ppv) {
    bool mine = IsOneOf(riid, {IID_IUnknown, IID_IConnectionPoint});
    return Answer(ppv, mine ? static_cast<IConnectionPoint*>(this) : nullptr);
}

HRESULT CEventPoint::GetConnectionInterface(IID* pIID) {
    *pIID = DIID_DWebBrowserEvents2;
    return S_OK;
}

HRESULT CEventPoint::GetConnectionPointContainer(IConnectionPointContainer** pp) {
    *pp = m_owner;
    // After Detach there is no owner, and the caller gets a null pointer with the error.
    if (!m_owner) return E_UNEXPECTED;
    m_owner->AddRef();
    return S_OK;
}

HRESULT CEventPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    IDispatch* disp = nullptr;
    // The events interface is tried first and plain IDispatch second. Whichever query succeeds
    // brings a reference, which the Ref stored below adopts.
    if (FAILED(sink->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void**>(&disp))) &&
        FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))))
        return CONNECT_E_CANNOTCONNECT;
    *cookie = ++m_next;
    // Cookies count up from 1 and a removed one is not reused: advise, unadvise, advise gives 1
    // and then 2.
    m_sinks.push_back({*cookie, Ref<IDispatch>(disp)});
    Note("advise");
    return S_OK;
}

HRESULT CEventPoint::Unadvise(DWORD cookie) {
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
        if (it->first == cookie) {
            m_sinks.erase(it);
            Note("unadvise");
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

void CEventPoint::Fire(DISPID id, std::vector<VARIANTARG> args) {
    // IDispatch::Invoke expects arguments last first. Of the seven for BeforeNavigate2, cancel
    // ends up at index 0 and the frame at index 6.
    std::reverse(args.begin(), args.end());
    DISPPARAMS params = {args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    // A sink may unadvise, or cause a Detach, while it is being called. The copy keeps the loop
    // valid and holds a reference to each sink; one removed during the event is still called for
    // it.
    auto sinks = m_sinks;
    for (auto& s : sinks) s.second->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

namespace {

// The variant borrows `d` without adding a reference, so it must not be given to VariantClear.
VARIANTARG Dispatch(IDispatch* d) {
    VARIANTARG v;
    ::VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = d;
    return v;
}
// An argument passed by reference: a VARIANT (VT_VARIANT) or a VARIANT_BOOL (VT_BOOL).
VARIANTARG ByRef(void* cell, VARTYPE type = VT_VARIANT) {
    VARIANTARG v;
    ::VariantInit(&v);
    v.vt = type | VT_BYREF;
    v.byref = cell;
    return v;
}

// VARIANTs that own their BSTRs for the length of one event.
struct OwnedVariant {
    VARIANT v;
    OwnedVariant() { ::VariantInit(&v); }
    explicit OwnedVariant(const std::wstring& s) {
        ::VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = Bstr(s);
    }
    explicit OwnedVariant(LONG i) {
        ::VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = i;
    }
    ~OwnedVariant() { ::VariantClear(&v); }
    // A copy would share the BSTR, and both destructors would free it.
    OwnedVariant(const OwnedVariant&) = delete;
    OwnedVariant& operator=(const OwnedVariant&) = delete;
};

}  // namespace

bool CEventPoint::FireBeforeNavigate(IDispatch* frame, const std::wstring& url) {
    // vPost stays VT_EMPTY, which tells the sink that there is no post data.
    OwnedVariant vUrl(url), vFlags(LONG(0)), vTarget(std::wstring(L"")), vPost, vHeaders(std::wstring(L""));
    VARIANT_BOOL cancel = VARIANT_FALSE;
    Fire(DISPID_BEFORENAVIGATE2, {Dispatch(frame), ByRef(&vUrl.v), ByRef(&vFlags.v), ByRef(&vTarget.v),
                                  ByRef(&vPost.v), ByRef(&vHeaders.v), ByRef(&cancel, VT_BOOL)});
    if (cancel) Note("cancelled " + Utf8(url));
    return cancel != VARIANT_FALSE;
}

void CEventPoint::FireUrlEvent(DISPID id, IDispatch* frame, const std::wstring& url) {
    OwnedVariant vUrl(url);
    // `text` is the same BSTR that vUrl owns. byRef is never cleared, so the string is freed once,
    // by vUrl.
    BSTR text = vUrl.v.bstrVal;
    VARIANT byRef;
    ::VariantInit(&byRef);
    byRef.vt = VT_BSTR | VT_BYREF;
    byRef.pbstrVal = &text;
    // In this form a sink has to follow two references, first to byRef and then to the BSTR.
    // DocumentComplete gets the plain string whatever the setting.
    bool asRef = g_urlByRef && id == DISPID_NAVIGATECOMPLETE2;
    Fire(id, {Dispatch(frame), ByRef(asRef ? &byRef : &vUrl.v)});
}

bool CEventPoint::FireNavigateError(IDispatch* frame, const std::wstring& url, LONG status) {
    OwnedVariant vUrl(url), vTarget(std::wstring(L"")), vStatus(status);
    LONG statusCell = status;
    // The same status in different variant types: 404 goes out as VT_UI4 for 1, as VT_ERROR for 2,
    // as a pointer to statusCell for 3, and otherwise as VT_I4.
    switch (g_statusForm) {
    case 1: vStatus.v.vt = VT_UI4; vStatus.v.ulVal = static_cast<ULONG>(status); break;
    case 2: vStatus.v.vt = VT_ERROR; vStatus.v.scode = status; break;
    case 3: vStatus.v.vt = VT_I4 | VT_BYREF; vStatus.v.plVal = &statusCell; break;
    default: break;
    }
    VARIANT_BOOL cancel = VARIANT_FALSE;
    Fire(DISPID_NAVIGATEERROR, {Dispatch(frame), ByRef(&vUrl.v), ByRef(&vTarget.v), ByRef(&vStatus.v), ByRef(&cancel, VT_BOOL)});
    if (g_statusForm == 3) vStatus.v.vt = VT_EMPTY;  // not ours to clear
    Note("navigateerror " + Hex(static_cast<unsigned long>(status)) + " " + Utf8(url) +
         (cancel ? " cancelled" : " shown"));
    return cancel != VARIANT_FALSE;
}

bool CEventPoint::FireNewWindow2(IDispatch** given) {
    *given = nullptr;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    Fire(DISPID_NEWWINDOW2, {ByRef(given, VT_DISPATCH), ByRef(&cancel, VT_BOOL)});
    return cancel != VARIANT_FALSE;
}

bool CEventPoint::FireNewWindow3(IDispatch** given, LONG flags, const std::wstring& context,
                                 const std::wstring& url) {
    *given = nullptr;
    OwnedVariant vFlags(flags), vContext(context), vUrl(url);
    VARIANT_BOOL cancel = VARIANT_FALSE;
    // The last three arguments go by value as shallow copies. The OwnedVariants still own the
    // strings and free them after the event.
    Fire(DISPID_NEWWINDOW3, {ByRef(given, VT_DISPATCH), ByRef(&cancel, VT_BOOL), vFlags.v, vContext.v, vUrl.v});
    return cancel != VARIANT_FALSE;
}

bool CEventPoint::FireWindowClosing() {
    VARIANTARG child;
    ::VariantInit(&child);
    child.vt = VT_BOOL;
    child.boolVal = VARIANT_FALSE;  // the page's own window, not a child window
    VARIANT_BOOL cancel = VARIANT_FALSE;
    Fire(DISPID_WINDOWCLOSING, {child, ByRef(&cancel, VT_BOOL)});
    return cancel != VARIANT_FALSE;
}

void CEventPoint::FireTitle(const std::wstring& title) {
    VARIANTARG v;
    ::VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = Bstr(title);
    Fire(DISPID_TITLECHANGE, {v});
    ::SysFreeString(v.bstrVal);
}

}  // namespace standin
