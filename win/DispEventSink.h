// An event sink for a control's dispatch event interface, as the class library's
// IDispEventSimpleImpl: Invoke checks the arguments against the owner's sink map
// and calls the mapped handler with them in declared order. Unmapped events are
// ignored. The owner supplies AddRef and Release (its faces share one count).
// A mapped event whose arguments do not match is not let through: whatever Cancel
// it carries is set, and the owner hears once per kind of event what came.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <cstddef>
#include <cwchar>
#include <new>
#include <string>

#include "win/Handles.h"
#include "win/NoTypeInfo.h"

namespace win {

template <class T>
struct SinkEntry {
    DISPID dispid;
    int count;            // number of declared parameters
    VARTYPE params[8];    // declared parameter types, first to last
    void (*call)(T* owner, VARIANTARG** args);
};

// T must provide: static const SinkEntry<T>* SinkMap(size_t* count);
// and void OnUnreadableEvent(const std::wstring& what);
template <class T, const IID* piid>
class CDispEventSimpleImpl : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) final {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, *piid)) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) final { return NoTypeInfoCount(pctinfo); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) final { return NoTypeInfo(ppTInfo); }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) final { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT* argErr) final {
        size_t n = 0;
        const SinkEntry<T>* map = T::SinkMap(&n);
        for (size_t i = 0; i < n; ++i) {
            const SinkEntry<T>& e = map[i];
            if (e.dispid != dispid) continue;
            if (!params || params->cArgs != static_cast<UINT>(e.count) || (e.count && !params->rgvarg))
                return Unreadable(e, params, DISP_E_BADPARAMCOUNT);
            VARIANTARG* args[8] = {};
            for (int k = 0; k < e.count; ++k) {
                // rgvarg holds the arguments last first.
                VARIANTARG* v = &params->rgvarg[e.count - 1 - k];
                if (v->vt != e.params[k] || ((v->vt & VT_BYREF) && !v->byref)) {
                    if (argErr) *argErr = static_cast<UINT>(e.count - 1 - k);
                    return Unreadable(e, params, DISP_E_TYPEMISMATCH);
                }
                args[k] = v;
            }
            // The handlers copy texts; nothing may unwind into the control.
            try {
                e.call(static_cast<T*>(this), args);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            } catch (...) {
                return E_UNEXPECTED;
            }
            return S_OK;
        }
        return S_OK;
    }

    // Connects to the event source; E_FAIL when already connected.
    HRESULT DispEventAdvise(IUnknown* source) {
        if (m_dwEventCookie) return E_FAIL;
        ComPtr<IConnectionPoint> point;
        HRESULT hr = FindPoint(source, point);
        if (FAILED(hr)) return hr;
        return point->Advise(static_cast<IDispatch*>(this), &m_dwEventCookie);
    }
    // Disconnects; afterwards the sink counts as not connected whatever the source said.
    HRESULT DispEventUnadvise(IUnknown* source) {
        if (!m_dwEventCookie) return E_FAIL;
        DWORD cookie = m_dwEventCookie;
        m_dwEventCookie = 0;
        ComPtr<IConnectionPoint> point;
        HRESULT hr = FindPoint(source, point);
        if (FAILED(hr)) return hr;
        return point->Unadvise(cookie);
    }
    bool IsConnected() const { return m_dwEventCookie != 0; }

protected:
    ~CDispEventSimpleImpl() = default;

private:
    static constexpr VARTYPE kCancelType = VT_BOOL | VT_BYREF;
    static constexpr int kReportedKinds = 16;

    // Fails the event closed: each Cancel it carries set, then one line per kind.
    HRESULT Unreadable(const SinkEntry<T>& e, DISPPARAMS* params, HRESULT why) {
        bool carriesCancel = false;
        for (int k = 0; k < e.count; ++k) carriesCancel = carriesCancel || e.params[k] == kCancelType;
        const UINT n = params && params->rgvarg ? params->cArgs : 0;
        bool cancelled = false;
        for (UINT i = 0; carriesCancel && i < n; ++i) {
            VARIANTARG& v = params->rgvarg[i];
            if (v.vt == kCancelType && v.pboolVal) {
                *v.pboolVal = VARIANT_TRUE;
                cancelled = true;
            }
        }
        for (int i = 0; i < m_reportedCount; ++i)
            if (m_reported[i] == e.dispid) return why;
        if (m_reportedCount == kReportedKinds) return why;
        m_reported[m_reportedCount++] = e.dispid;
        try {
            wchar_t part[48];
            std::swprintf(part, 48, L"event %ld unreadable: %u arguments", static_cast<long>(e.dispid), n);
            std::wstring what = part;
            // In declared order, first to last; a long list is cut.
            for (UINT i = 0; i < n && i < 12; ++i) {
                std::swprintf(part, 48, L" %x", static_cast<unsigned>(params->rgvarg[n - 1 - i].vt));
                what += part;
            }
            if (n > 12) what += L" ...";
            if (cancelled) what += L"; cancelled";
            static_cast<T*>(this)->OnUnreadableEvent(what);
        } catch (...) {
            // The line is lost; the event stays refused.
        }
        return why;
    }

    static HRESULT FindPoint(IUnknown* source, ComPtr<IConnectionPoint>& point) {
        if (!source) return E_POINTER;
        ComPtr<IConnectionPointContainer> container;
        HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, container.ReceiveVoid());
        if (FAILED(hr)) return hr;
        return container->FindConnectionPoint(*piid, point.Receive());
    }

    DWORD m_dwEventCookie = 0;
    DISPID m_reported[kReportedKinds] = {};
    int m_reportedCount = 0;
};

}  // namespace win
