// The control's COM faces: one small class per interface it answers. Each reaches
// the one site object behind them (CControlSite), which holds the control's state,
// its identity (QueryInterface) and its one reference count.
#pragma once

#include <windows.h>

#include "standin_stubs.h"

namespace standin {

// Incomplete here: the faces hold only a reference to the site, so this header can do without its
// definition.
class CControlSite;

// IUnknown of every face, answered by the site, so that all faces are one object.
HRESULT QueryControl(CControlSite& control, REFIID riid, void** ppv);
// Free functions let the template below forward to the site while its class is still incomplete.
ULONG AddRefControl(CControlSite& control);
ULONG ReleaseControl(CControlSite& control);

// Stub supplies the COM interface, Face adds the three IUnknown methods, and each derived class
// overrides the calls the control answers itself.
template <class Stub>
class Face : public Stub {
public:
    // The reference is plain and adds nothing to the count, so the site must outlive its faces.
    explicit Face(CControlSite& control) : m_control(control) {}
    // A copy would be a second address for the same interface, sharing a count it had no part in.
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        return QueryControl(m_control, riid, ppv);
    }
    // The count is the whole control's: an AddRef through one face may be balanced by a Release
    // through another.
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefControl(m_control); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseControl(m_control); }

protected:
    CControlSite& m_control;
};

// IWebBrowser2 (and IDispatch, IUnknown: the control's identity).
class CBrowserFace : public Face<Stub_IWebBrowser2> {
public:
    using Face::Face;
    HRESULT STDMETHODCALLTYPE Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override;
    HRESULT STDMETHODCALLTYPE Navigate2(VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override;
    HRESULT STDMETHODCALLTYPE Refresh() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE put_Silent(VARIANT_BOOL b) override;
    HRESULT STDMETHODCALLTYPE get_Silent(VARIANT_BOOL* b) override;
    HRESULT STDMETHODCALLTYPE put_RegisterAsDropTarget(VARIANT_BOOL b) override;
    // By COM's rules the caller owns the reference it gets here and must release it.
    HRESULT STDMETHODCALLTYPE get_Document(IDispatch** p) override;
    HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR* p) override;
    HRESULT STDMETHODCALLTYPE get_Busy(VARIANT_BOOL* p) override;

private:
    bool m_silent = false;
};

// The embedding side of the control: the host gives its site, runs verbs and closes the control
// through this face.
class COleObjectFace : public Face<Stub_IOleObject> {
public:
    using Face::Face;
    // Null is an ordinary argument in OLE: it is how a host takes its site back.
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** pp) override;
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override;
    HRESULT STDMETHODCALLTYPE Close(DWORD) override;
    HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND, LPCRECT) override;
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* status) override;
};

// IOleInPlaceObject (and IOleWindow).
class CInPlaceFace : public Face<Stub_IOleInPlaceObject> {
public:
    using Face::Face;
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* phwnd) override;
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
    HRESULT STDMETHODCALLTYPE UIDeactivate() override;
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT pos, LPCRECT) override;
};

// The face a host passes its keyboard messages to while the control is active in place.
class CActiveFace : public Face<Stub_IOleInPlaceActiveObject> {
public:
    using Face::Face;
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* phwnd) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG msg) override;
};

// IPersistStreamInit (and IPersist).
class CPersistFace : public Face<Stub_IPersistStreamInit> {
public:
    using Face::Face;
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
    // IPersistStreamInit reports "changed" as S_OK and "unchanged" as S_FALSE; both pass
    // SUCCEEDED, so callers must compare the value itself.
    HRESULT STDMETHODCALLTYPE IsDirty() override;
    HRESULT STDMETHODCALLTYPE InitNew() override;
};

// How a host finds the event source: it asks for a connection point by interface, then calls
// Advise on what it gets.
class CPointsFace : public Face<Stub_IConnectionPointContainer> {
public:
    using Face::Face;
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** pp) override;
};

}  // namespace standin
