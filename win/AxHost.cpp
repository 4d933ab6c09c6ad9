/*
 * Runs an ActiveX control inside an ordinary window, the web browser control unless the window
 * text names another. On WM_CREATE the window procedure builds a CAxHost, keeps its pointer in the
 * window's extra bytes and has it create and activate the control, which then calls back into the
 * host's faces for its site, frame and settings. CAxWindow reaches the host through registered
 * window messages, so it needs just the window handle. WM_DESTROY detaches the control, and
 * WM_NCDESTROY gives up the window's reference to the host. The window class must be registered
 * before such a window is created.
 */
#include "win/AxHost.h"

#include <exdisp.h>
#include <idispids.h>
#include <mshtmdid.h>
#include <mshtmhst.h>
#include <ocidl.h>
#include <olectl.h>

#include <cstring>
#include <cwchar>

#include "win/ComTypes.h"
#include "win/Handles.h"
#include "win/NoTypeInfo.h"
#include "win/Ole32.h"

namespace win {

namespace {

// A CoTaskMem copy of a BSTR, as the document host interfaces hand strings back.
LPWSTR CoTaskCopy(BSTR text) {
    // Null stays null, and the callers below turn a null copy into S_FALSE.
    if (!text) return nullptr;
    // The length leaves out the terminator, so one character is added: "ab" takes (2 + 1) * 2 = 6
    // bytes.
    size_t bytes = (oleaut::StringLen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(ole32::CoTaskMemAlloc(bytes));
    if (copy) std::memcpy(copy, text, bytes);
    return copy;
}

// The same string gives the same number throughout the session, so one lookup is kept. Zero means
// the registration failed, which HostMessage checks for.
UINT SetExternalMessage() {
    static const UINT s_msg = ::RegisterWindowMessageW(L"QuoviAxHost.SetExternalUIHandler");
    return s_msg;
}

// What the control may download: images, video and background sounds (what it takes
// when the host says nothing), but no ActiveX control a page names.
const LONG kDownloadControl = DLCTL_DLIMAGES | DLCTL_VIDEOS | DLCTL_BGSOUNDS | DLCTL_NO_DLACTIVEXCTLS;

// The site object of one host window, one small face per interface: the control's
// client site, its ambient properties, in-place site, frame and document host. It
// lives as long as the window (the window holds one reference) or longer while the
// control still holds references to it.
class CAxHost;

// One face of the site object: its IUnknown is the object's.
template <class Interface>
class HostFace : public Interface {
public:
    // Used while the host is still being constructed, so it may store the reference but not call
    // through it.
    explicit HostFace(CAxHost& host) : m_host(host) {}
    HostFace(const HostFace&) = delete;
    HostFace& operator=(const HostFace&) = delete;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

protected:
    // Not counted: the face is a member of the host and cannot outlive it.
    CAxHost& m_host;
};

class CAxHost final {
public:
    explicit CAxHost(HWND hWnd)
        : m_hWnd(hWnd), m_site(*this), m_ambient(*this), m_inPlaceSite(*this), m_frame(*this), m_uiHandler(*this) {}

    // Creates the control named by `text` and activates it in place.
    HRESULT CreateControl(const wchar_t* text) {
        // A window without text stays an empty host, which is not an error.
        if (!text || !*text) return S_FALSE;
        CLSID clsid = CLSID_WebBrowser;
        bool navigate = false;
        HRESULT hr = S_OK;
        if (text[0] == L'{')
            hr = ole32::CLSIDFromString(const_cast<LPOLESTR>(text), &clsid);
        else if (std::wcschr(text, L':'))
            navigate = true;
        else
            hr = ole32::CLSIDFromProgID(text, &clsid);
        if (FAILED(hr)) return hr;

        hr = ole32::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, m_oleObject.ReceiveVoid());
        // A success code with a null pointer is turned into E_FAIL, so the code below can rely on
        // the object.
        if (FAILED(hr) || !m_oleObject) return FAILED(hr) ? hr : E_FAIL;
        // Stays 0 if the control cannot tell its status, which then means that the site is set
        // after initialisation.
        DWORD misc = 0;
        m_oleObject->GetMiscStatus(DVASPECT_CONTENT, &misc);
        // Controls with this flag read ambient properties while they initialise, so they must know
        // their site before InitNew. The others get it afterwards, and both have it before
        // activation.
        bool siteFirst = (misc & OLEMISC_SETCLIENTSITEFIRST) != 0;
        if (siteFirst) m_oleObject->SetClientSite(&m_site);
        ComPtr<IPersistStreamInit> persist;
        // A control without this interface is simply not initialised here.
        if (SUCCEEDED(m_oleObject->QueryInterface(IID_IPersistStreamInit, persist.ReceiveVoid())) && persist)
            persist->InitNew();
        if (!siteFirst) m_oleObject->SetClientSite(&m_site);
        RECT rc = {};
        ::GetClientRect(m_hWnd, &rc);
        // The control calls back into the faces during this call. OnInPlaceActivate reads
        // m_oleObject, so that must already be set. The verb's result is not passed on.
        m_oleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &m_site, 0, m_hWnd, &rc);

        if (navigate) {
            ComPtr<IWebBrowser2> browser;
            // Navigation comes after activation and its outcome is not reported: the method
            // returns S_OK once the control exists.
            if (SUCCEEDED(m_oleObject->QueryInterface(IID_IWebBrowser2, browser.ReceiveVoid())) && browser) {
                Bstr url(text);
                Variant empty;
                if (url) browser->Navigate(url.Get(), empty.Get(), empty.Get(), empty.Get(), empty.Get());
            }
        }
        return S_OK;
    }

    // Explicit, in order: in-place deactivate, release the client site, close.
    void Teardown() {
        // Runs on WM_DESTROY and again from the destructor. Each pointer is tested or reset to
        // empty, so the second run has nothing left to do.
        if (m_inPlace) {
            // The control may answer with OnInPlaceDeactivate, which already empties m_inPlace.
            // The Reset below covers a control that does not, and m_oleObject keeps the control
            // referenced meanwhile.
            m_inPlace->InPlaceDeactivate();
            m_inPlace.Reset();
        }
        m_activeObject.Reset();
        if (m_oleObject) {
            // Host and control hold references to each other. Taking the site away makes the
            // control drop its side; otherwise the host's count might not reach zero.
            m_oleObject->SetClientSite(nullptr);
            m_oleObject->Close(OLECLOSE_NOSAVE);
            m_oleObject.Reset();
        }
        m_external.Reset();
    }

    // The reference from QueryInterface goes to the caller, who must release it. Without a control
    // the result is null.
    IUnknown* ControlWithReference() {
        if (!m_oleObject) return nullptr;
        IUnknown* unknown = nullptr;
        m_oleObject->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
        return unknown;
    }

    // Null removes the handler and brings the defaults of UiHandlerFace back.
    void SetExternal(IDocHostUIHandlerDispatch* handler) {
        m_external.Reset();
        if (handler) {
            // Adopt takes over a reference without adding one, so the host's own is added first.
            handler->AddRef();
            m_external = ComPtr<IDocHostUIHandlerDispatch>::Adopt(handler);
        }
    }

    // Offers a message to the control before the usual translation and returns 1 if the control
    // consumed it. The object given to SetActiveObject is preferred; before there is one, the
    // control itself is asked.
    LRESULT ForwardMessage(MSG* msg) {
        if (!msg || !m_oleObject) return 0;
        ComPtr<IOleInPlaceActiveObject> active;
        if (m_activeObject) {
            // A reference for the length of the call: handling a key can make the control call
            // SetActiveObject, which resets the member.
            m_activeObject->AddRef();
            active = ComPtr<IOleInPlaceActiveObject>::Adopt(m_activeObject.Get());
        } else {
            m_oleObject->QueryInterface(IID_IOleInPlaceActiveObject, active.ReceiveVoid());
        }
        if (!active) return 0;
        // S_FALSE and errors both count as not consumed.
        return active->TranslateAccelerator(msg) == S_OK ? 1 : 0;
    }

    void Resize() {
        // Before in-place activation and after deactivation there is nothing to size; activation
        // passes the current client area itself.
        if (!m_inPlace) return;
        RECT rc = {};
        ::GetClientRect(m_hWnd, &rc);
        m_inPlace->SetObjectRects(&rc, &rc);
    }

    void UIActivate() {
        if (!m_oleObject) return;
        RECT rc = {};
        ::GetClientRect(m_hWnd, &rc);
        m_oleObject->DoVerb(OLEIVERB_UIACTIVATE, nullptr, &m_site, 0, m_hWnd, &rc);
    }

    bool HasControl() const { return m_oleObject.Get() != nullptr; }

    // The object's identity: IUnknown is the client-site face.
    HRESULT QueryInterface(REFIID riid, void** ppv) {
        // One interface map serves all faces, so a query on the frame for the client site works,
        // and IUnknown gives the same pointer whichever face is asked. IOleWindow is a base of two
        // faces; the in-place site answers for it.
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        IUnknown* face = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
            face = static_cast<IOleClientSite*>(&m_site);
        else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceSite))
            face = static_cast<IOleInPlaceSite*>(&m_inPlaceSite);
        else if (IsEqualIID(riid, IID_IOleInPlaceUIWindow) || IsEqualIID(riid, IID_IOleInPlaceFrame))
            face = static_cast<IOleInPlaceFrame*>(&m_frame);
        else if (IsEqualIID(riid, IID_IDocHostUIHandler))
            face = static_cast<IDocHostUIHandler*>(&m_uiHandler);
        else if (IsEqualIID(riid, IID_IDispatch))
            face = static_cast<IDispatch*>(&m_ambient);
        else
            return E_NOINTERFACE;
        // The faces share one count, so a reference taken through one may be released through
        // another.
        AddRef();
        *ppv = face;
        return S_OK;
    }
    ULONG AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&m_ref)); }
    ULONG Release() {
        // The new count is kept in a local because the member is gone after the delete.
        LONG n = ::InterlockedDecrement(&m_ref);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }

private:
    template <class Interface>
    friend class HostFace;

    // IOleWindow, the base of the in-place site and the frame: the host's window.
    template <class Interface>
    class WindowFace : public HostFace<Interface> {
    public:
        using HostFace<Interface>::HostFace;
        HRESULT STDMETHODCALLTYPE GetWindow(HWND* phwnd) override {
            // The member below needs "this->" because the base class depends on the template
            // parameter.
            if (!phwnd) return E_POINTER;
            *phwnd = this->m_host.m_hWnd;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(WINBOOL) override { return E_NOTIMPL; }
    };

    // IOleClientSite
    class SiteFace final : public HostFace<IOleClientSite> {
    public:
        using HostFace::HostFace;
        HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
        // Objects here have no moniker. The out pointer is cleared because COM callers expect null
        // on failure.
        HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** ppmk) override {
            if (ppmk) *ppmk = nullptr;
            return E_NOTIMPL;
        }
        // The control stands alone: there is no container through which it could find neighbours.
        HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** ppContainer) override {
            if (ppContainer) *ppContainer = nullptr;
            return E_NOINTERFACE;
        }
        HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
        HRESULT STDMETHODCALLTYPE OnShowWindow(WINBOOL) override { return S_OK; }
        HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    };
    // IDispatch: the ambient properties the control reads from its site.
    class AmbientFace final : public HostFace<IDispatch> {
    public:
        using HostFace::HostFace;
        HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override { return NoTypeInfoCount(pctinfo); }
        HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override { return NoTypeInfo(ppTInfo); }
        HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
            return DISP_E_UNKNOWNNAME;
        }
        HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS*,
                                         VARIANT* pVarResult, EXCEPINFO*, UINT*) override {
            // IDispatch reserves this argument, and it must be IID_NULL.
            if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
            Variant answer;
            switch (dispIdMember) {
            case DISPID_AMBIENT_DLCONTROL:
                answer = Variant(kDownloadControl);
                break;
            case DISPID_AMBIENT_USERMODE:  // running, not being designed
            case DISPID_AMBIENT_SILENT:    // no script-error or certificate dialogs over the window
                answer.Get()->vt = VT_BOOL;
                // VARIANT_TRUE is -1, not 1, so the constant is used rather than a plain true.
                answer.Get()->boolVal = VARIANT_TRUE;
                break;
            // The control falls back on its own default for a property that the host does not
            // know.
            default:
                return DISP_E_MEMBERNOTFOUND;
            }
            // The properties are read-only: a put or a method call on a known id is refused as
            // well.
            if (!(wFlags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
            // Detach hands the value to the caller, so the local variant no longer owns it when it
            // goes out of scope.
            if (!pVarResult) return E_POINTER;
            *pVarResult = answer.Detach();
            return S_OK;
        }

    };
    // IOleInPlaceSite (and IOleWindow)
    class InPlaceSiteFace final : public WindowFace<IOleInPlaceSite> {
    public:
        using WindowFace::WindowFace;
        HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
        // Called from within DoVerb. The pointer fetched here is what Resize and Teardown work
        // with later.
        HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override {
            if (m_host.m_oleObject) m_host.m_oleObject->QueryInterface(IID_IOleInPlaceObject, m_host.m_inPlace.ReceiveVoid());
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
        HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc,
                                                   LPRECT lprcPosRect, LPRECT lprcClipRect,
                                                   LPOLEINPLACEFRAMEINFO lpFrameInfo) override {
            // The control receives a counted reference to the frame. Adding one to the host is the
            // same thing, as the faces share its count.
            if (ppFrame) {
                *ppFrame = &m_host.m_frame;
                m_host.AddRef();
            }
            // A null document window tells the control that the frame is also its document window.
            if (ppDoc) *ppDoc = nullptr;
            RECT rc = {};
            ::GetClientRect(m_host.m_hWnd, &rc);
            // Position and clip are both the whole client area, so nothing of the control is cut
            // off.
            if (lprcPosRect) *lprcPosRect = rc;
            if (lprcClipRect) *lprcClipRect = rc;
            if (lpFrameInfo) {
                lpFrameInfo->cb = sizeof(OLEINPLACEFRAMEINFO);
                lpFrameInfo->fMDIApp = FALSE;
                // The top-level window above the host, not the host window itself.
                lpFrameInfo->hwndFrame = ::GetAncestor(m_host.m_hWnd, GA_ROOT);
                lpFrameInfo->haccel = nullptr;
                lpFrameInfo->cAccelEntries = 0;
            }
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE OnUIDeactivate(WINBOOL) override { return S_OK; }
        // Comes from the control during Teardown or when it deactivates by itself. Resize then
        // does nothing until the next activation.
        HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override {
            m_host.m_inPlace.Reset();
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
        HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
        // The control gets the rectangle it asks for; the next WM_SIZE sets it back to the full
        // client area.
        HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT lprcPosRect) override {
            if (m_host.m_inPlace && lprcPosRect) m_host.m_inPlace->SetObjectRects(lprcPosRect, lprcPosRect);
            return S_OK;
        }

    };
    // IOleInPlaceFrame (and IOleInPlaceUIWindow, IOleWindow): no tool space, menus or status bar.
    class FrameFace final : public WindowFace<IOleInPlaceFrame> {
    public:
        using WindowFace::WindowFace;
        HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
        HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
        HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
        // The control passes null when it stops being active. Otherwise the object is kept, with a
        // reference of its own, for ForwardMessage.
        HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject* pActiveObject, LPCOLESTR) override {
            m_host.m_activeObject.Reset();
            if (pActiveObject) {
                pActiveObject->AddRef();
                m_host.m_activeObject = ComPtr<IOleInPlaceActiveObject>::Adopt(pActiveObject);
            }
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
        HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
        HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return S_OK; }
        HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
        HRESULT STDMETHODCALLTYPE EnableModeless(WINBOOL) override { return S_OK; }
        // S_FALSE tells the control that the frame did not use the key.
        HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    };
    // IDocHostUIHandler: the external handler answers first; these are the defaults.
    class UiHandlerFace final : public HostFace<IDocHostUIHandler> {
    public:
        using HostFace::HostFace;
        HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD dwID, POINT* ppt, IUnknown* pcmdtReserved,
                                                  IDispatch* pdispReserved) override {
            HRESULT ret = S_FALSE;  // the control's own menu
            // The handler writes its answer to ret. If it fails without writing, the preset
            // S_FALSE stands, as in ShowUI and TranslateAccelerator below.
            if (m_host.m_external)
                m_host.m_external->ShowContextMenu(dwID, ppt ? ppt->x : 0, ppt ? ppt->y : 0, pcmdtReserved, pdispReserved, &ret);
            return ret;
        }
        HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* pInfo) override {
            if (!pInfo) return E_POINTER;
            DWORD flags = DOCHOSTUIFLAG_NO3DBORDER;
            DWORD doubleClick = DOCHOSTUIDBLCLK_DEFAULT;
            // Both values go in holding the defaults, so a handler that leaves them alone changes
            // nothing.
            if (m_host.m_external) m_host.m_external->GetHostInfo(&flags, &doubleClick);
            pInfo->dwFlags = flags;
            pInfo->dwDoubleClick = doubleClick;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE ShowUI(DWORD dwID, IOleInPlaceActiveObject* pActiveObject,
                                         IOleCommandTarget* pCommandTarget, IOleInPlaceFrame* pFrame,
                                         IOleInPlaceUIWindow* pDoc) override {
            HRESULT ret = S_FALSE;  // the control shows its own UI
            if (m_host.m_external) m_host.m_external->ShowUI(dwID, pActiveObject, pCommandTarget, pFrame, pDoc, &ret);
            return ret;
        }
        HRESULT STDMETHODCALLTYPE HideUI() override { return m_host.m_external ? m_host.m_external->HideUI() : S_OK; }
        HRESULT STDMETHODCALLTYPE UpdateUI() override { return m_host.m_external ? m_host.m_external->UpdateUI() : S_OK; }
        // The handler takes VARIANT_BOOL, so a nonzero WINBOOL such as 1 becomes -1. The two
        // activation calls below convert the same way.
        HRESULT STDMETHODCALLTYPE EnableModeless(WINBOOL fEnable) override {
            return m_host.m_external ? m_host.m_external->EnableModeless(fEnable ? VARIANT_TRUE : VARIANT_FALSE) : S_OK;
        }
        HRESULT STDMETHODCALLTYPE OnDocWindowActivate(WINBOOL fActivate) override {
            return m_host.m_external ? m_host.m_external->OnDocWindowActivate(fActivate ? VARIANT_TRUE : VARIANT_FALSE) : S_OK;
        }
        HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(WINBOOL fActivate) override {
            return m_host.m_external ? m_host.m_external->OnFrameWindowActivate(fActivate ? VARIANT_TRUE : VARIANT_FALSE) : S_OK;
        }
        HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow,
                                               WINBOOL fFrameWindow) override {
            if (!m_host.m_external || !prcBorder) return S_OK;
            return m_host.m_external->ResizeBorder(prcBorder->left, prcBorder->top, prcBorder->right, prcBorder->bottom,
                                            pUIWindow, fFrameWindow ? VARIANT_TRUE : VARIANT_FALSE);
        }
        // The handler's interface takes plain values, so the message is split into its fields and
        // the command group is passed as text.
        HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG lpMsg, const GUID* pguidCmdGroup, DWORD nCmdID) override {
            HRESULT ret = S_FALSE;  // not handled
            if (!m_host.m_external || !lpMsg) return ret;
            Bstr group;
            if (pguidCmdGroup) {
                // A GUID in text form has 38 characters; with the terminator that is 39, which
                // fits. If the conversion fails, the group stays null.
                wchar_t text[40] = {};
                if (ole32::StringFromGUID2(*pguidCmdGroup, text, 40)) group = Bstr(text);
            }
            m_host.m_external->TranslateAccelerator(reinterpret_cast<DWORD_PTR>(lpMsg->hwnd), lpMsg->message, lpMsg->wParam,
                                             static_cast<DWORD_PTR>(lpMsg->lParam), group.Get(), nCmdID, &ret);
            return ret;
        }
        HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* pchKey, DWORD dw) override {
            if (!pchKey) return E_POINTER;
            *pchKey = nullptr;
            if (!m_host.m_external) return S_FALSE;
            Bstr key;
            HRESULT hr = m_host.m_external->GetOptionKeyPath(key.Receive(), dw);
            // The caller frees the string with CoTaskMemFree, so it gets a copy and the Bstr keeps
            // freeing its own.
            if (SUCCEEDED(hr)) *pchKey = CoTaskCopy(key.Get());
            // The pointer decides, not hr: a failed call, a null key and a failed allocation all
            // end in S_FALSE, which means the default registry path.
            return *pchKey ? S_OK : S_FALSE;
        }
        HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget* pDropTarget, IDropTarget** ppDropTarget) override {
            if (!ppDropTarget) return E_POINTER;
            *ppDropTarget = nullptr;
            // E_NOTIMPL leaves the control with its own drop target.
            if (!m_host.m_external) return E_NOTIMPL;
            IUnknown* replacement = nullptr;
            m_host.m_external->GetDropTarget(pDropTarget, &replacement);
            if (!replacement) return E_NOTIMPL;
            // The query takes a separate reference for the caller, so the handler's is released
            // whether or not it succeeds.
            HRESULT hr = replacement->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(ppDropTarget));
            replacement->Release();
            return SUCCEEDED(hr) ? S_OK : E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** ppDispatch) override {
            if (!ppDispatch) return E_POINTER;
            *ppDispatch = nullptr;
            if (!m_host.m_external) return S_FALSE;
            // The object becomes window.external for the page's scripts. Its reference passes
            // straight from the handler to the control.
            return m_host.m_external->GetExternal(ppDispatch);
        }
        HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD dwTranslate, LPWSTR pchURLIn, LPWSTR* ppchURLOut) override {
            if (!ppchURLOut) return E_POINTER;
            *ppchURLOut = nullptr;
            // S_FALSE means that the address is used unchanged.
            if (!m_host.m_external) return S_FALSE;
            Bstr in(pchURLIn);
            Bstr out;
            HRESULT hr = m_host.m_external->TranslateUrl(dwTranslate, in.Get(), out.Receive());
            if (SUCCEEDED(hr)) *ppchURLOut = CoTaskCopy(out.Get());
            return *ppchURLOut ? S_OK : S_FALSE;
        }
        HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject* pDO, IDataObject** ppDORet) override {
            if (!ppDORet) return E_POINTER;
            *ppDORet = nullptr;
            if (!m_host.m_external) return S_FALSE;
            IUnknown* filtered = nullptr;
            m_host.m_external->FilterDataObject(pDO, &filtered);
            // Without a replacement the control goes on with the original data object.
            if (!filtered) return S_FALSE;
            HRESULT hr = filtered->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(ppDORet));
            filtered->Release();
            return SUCCEEDED(hr) ? S_OK : S_FALSE;
        }

    };
    // Private, so that the host ends through Release alone. The faces are still whole while this
    // body runs, should the control call them.
    ~CAxHost() { Teardown(); }

    // Starts at the window's own reference, which WM_NCDESTROY releases.
    LONG m_ref = 1;
    HWND m_hWnd;
    ComPtr<IOleObject> m_oleObject;
    // Set between OnInPlaceActivate and OnInPlaceDeactivate or Teardown, and empty otherwise.
    ComPtr<IOleInPlaceObject> m_inPlace;
    ComPtr<IOleInPlaceActiveObject> m_activeObject;
    ComPtr<IDocHostUIHandlerDispatch> m_external;
    SiteFace m_site;
    AmbientFace m_ambient;
    InPlaceSiteFace m_inPlaceSite;
    FrameFace m_frame;
    UiHandlerFace m_uiHandler;
};

// Defined down here because the calls need the complete CAxHost.
template <class Interface>
HRESULT HostFace<Interface>::QueryInterface(REFIID riid, void** ppv) {
    return m_host.QueryInterface(riid, ppv);
}
template <class Interface>
ULONG HostFace<Interface>::AddRef() {
    return m_host.AddRef();
}
template <class Interface>
ULONG HostFace<Interface>::Release() {
    return m_host.Release();
}

// Null until WM_CREATE has stored the host and again after WM_NCDESTROY, hence the null tests in
// HostMessage.
CAxHost* HostOf(HWND hWnd) { return reinterpret_cast<CAxHost*>(::GetWindowLongPtrW(hWnd, 0)); }

LRESULT HostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CAxHost* host = HostOf(hWnd);
    switch (message) {
    case WM_CREATE: {
        // The pointer is stored before the control is created, because activation can send this
        // window messages that need the host.
        host = new CAxHost(hWnd);
        ::SetWindowLongPtrW(hWnd, 0, reinterpret_cast<LONG_PTR>(host));
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // The window text from creation picks the control. The result is dropped, so the window
        // comes up even without a control, and QueryControl then gives E_FAIL.
        host->CreateControl(cs ? cs->lpszName : nullptr);
        return 0;
    }
    case WM_SIZE:
        if (host) host->Resize();
        break;
    case WM_SETFOCUS:
        // An empty host leaves focus and background to the default procedure.
        if (host && host->HasControl()) {
            host->UIActivate();
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        if (host && host->HasControl()) return 1;  // the control paints all of it
        break;
    case WM_DESTROY:
        // The child windows still exist at this point, so the control can deactivate while its own
        // window is there.
        if (host) host->Teardown();
        break;
    case WM_NCDESTROY:
        // The last message of the window. The slot is cleared first so that nothing later finds
        // the host, which lives on only if the control still holds references.
        if (host) {
            ::SetWindowLongPtrW(hWnd, 0, 0);
            host->Release();
        }
        break;
    case WM_FORWARDMSG:
        return host ? host->ForwardMessage(reinterpret_cast<MSG*>(lParam)) : 0;
    default:
        // Registered numbers are known only at run time and cannot be case labels. The test for
        // zero keeps a failed registration from matching WM_NULL, which is 0.
        if (message == AxGetControlMessage() && message != 0)
            return reinterpret_cast<LRESULT>(host ? host->ControlWithReference() : nullptr);
        if (message == SetExternalMessage() && message != 0) {
            if (!host) return E_FAIL;
            host->SetExternal(reinterpret_cast<IDocHostUIHandlerDispatch*>(lParam));
            return S_OK;
        }
        break;
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

LRESULT CALLBACK AxHostProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return HostMessage(hWnd, message, wParam, lParam);
    } catch (...) {
        // If building the host throws in WM_CREATE, the default answer is 0, so the window is
        // created and later messages find a null host.
        return ::DefWindowProcW(hWnd, message, wParam, lParam);  // nothing unwinds into the system
    }
}

}  // namespace

// Shared by CAxWindow, which sends the message, and HostMessage, which answers it.
UINT AxGetControlMessage() {
    static const UINT s_msg = ::RegisterWindowMessageW(L"QuoviAxHost.GetControl");
    return s_msg;
}

bool RegisterAxHostClass(HINSTANCE instance) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    // A repeated call succeeds without registering again.
    if (::GetClassInfoExW(instance, kAxHostClass, &wc)) return true;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = AxHostProc;
    // Must have room for the host pointer at offset 0, which is 8 bytes in a 64-bit process.
    wc.cbWndExtra = kAxHostWindowExtra;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // The system takes a colour index plus one here. It shows only while there is no control to
    // paint.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kAxHostClass;
    // A class registered between the check above and this call counts as success too.
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// On success the caller owns the reference in *ppv. E_FAIL means no window or no control;
// otherwise the control's own answer is returned.
HRESULT CAxWindow::QueryControl(REFIID iid, void** ppv) const {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!m_hWnd) return E_FAIL;
    auto* unknown = reinterpret_cast<IUnknown*>(::SendMessageW(m_hWnd, AxGetControlMessage(), 0, 0));
    if (!unknown) return E_FAIL;
    HRESULT hr = unknown->QueryInterface(iid, ppv);
    // The message's answer carried a reference of its own, which is dropped whether or not the
    // query succeeded.
    unknown->Release();
    return hr;
}

// The host takes its own reference, so the caller keeps and releases its own as usual.
HRESULT CAxWindow::SetExternalUIHandler(IDocHostUIHandlerDispatch* handler) const {
    if (!m_hWnd) return E_FAIL;
    return static_cast<HRESULT>(::SendMessageW(m_hWnd, SetExternalMessage(), 0, reinterpret_cast<LPARAM>(handler)));
}

}  // namespace win
