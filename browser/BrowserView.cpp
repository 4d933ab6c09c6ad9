/*
 * Hosts the Internet Explorer control in a child window and turns its COM events into
 * notifications for the owner. Create registers a window class built on the ActiveX host's class;
 * the window procedure then finds the view through the window's extra bytes, connects the event
 * sink once the host has made the control, and disconnects it before the host tears it down.
 * Events arrive through SinkMap, pass the navigation and new-window policies, and leave through
 * m_notify, after the fields a receiver may read have been set. Two UI-handler faces, one for the
 * host and one for the page's document, share their main answers.
 */
#include "browser/BrowserView.h"

#include <exdispid.h>
#include <mshtml.h>
#include <shobjidl.h>

#include <new>
#include <utility>

#include "browser/BrowserEmulation.h"
#include "browser/FeatureControls.h"
#include "browser/NavigationPolicy.h"
#include "browser/NewWindowPolicy.h"
#include "state/Log.h"
#include "win/ComError.h"
#include "win/ComTypes.h"
#include "win/Handles.h"
#include "win/NoTypeInfo.h"

namespace {

const wchar_t kViewClass[] = L"TabBrowser";
// The host class's own procedure, which takes whatever the view does not handle itself. Being
// non-null also marks the class as registered.
WNDPROC s_superProc = nullptr;
// The view's pointer lives in the window bytes after the host's own.
const int kViewSlot = win::kAxHostWindowExtra;

// A null BSTR is COM's usual form of an empty string, so it gives empty text. The length is passed
// explicitly, so a null character inside the text does not cut it short.
std::wstring BstrText(BSTR b) { return b ? std::wstring(b, win::oleaut::StringLen(b)) : std::wstring(); }

// The address an event carries: a BSTR, usually behind a by-reference VARIANT.
std::wstring VariantText(const VARIANT* v) {
    if (!v) return std::wstring();
    // One level of reference is followed, and the variant it leads to may itself be missing, hence
    // the second null test.
    if (v->vt == (VT_VARIANT | VT_BYREF)) v = v->pvarVal;
    if (!v) return std::wstring();
    if (v->vt == VT_BSTR) return BstrText(v->bstrVal);
    if (v->vt == (VT_BSTR | VT_BYREF) && v->pbstrVal) return BstrText(*v->pbstrVal);
    return std::wstring();
}

// COM identity: the same object whichever interfaces the two pointers are.
bool SameObject(IUnknown* a, IUnknown* b) {
    // Two interface pointers of one object may differ in value, but COM requires a query for
    // IUnknown to give the same pointer each time. Neither argument may be null; a failed query
    // counts as a different object.
    win::ComPtr<IUnknown> ua, ub;
    if (FAILED(a->QueryInterface(IID_IUnknown, ua.ReceiveVoid())) ||
        FAILED(b->QueryInterface(IID_IUnknown, ub.ReceiveVoid())))
        return false;
    return ua.Get() == ub.Get();
}

// NavigateError's status: IE passes the 32 bits as VT_I4, VT_UI4 or VT_ERROR, also
// by reference. Anything else counts as an error (0).
LONG StatusValue(const VARIANT* v) {
    if (v && v->vt == (VT_VARIANT | VT_BYREF)) v = v->pvarVal;
    if (!v) return 0;
    // The cast keeps the bits, so one status compares equal in whichever type it arrives: E_ABORT,
    // 0x80004004, comes as 2147500036 in VT_UI4 and becomes -2147467260, the value of the E_ABORT
    // constant.
    switch (v->vt) {
    case VT_I4: return v->lVal;
    case VT_UI4: return static_cast<LONG>(v->ulVal);
    case VT_ERROR: return v->scode;
    case VT_I4 | VT_BYREF: return v->plVal ? *v->plVal : 0;
    case VT_UI4 | VT_BYREF: return v->pulVal ? static_cast<LONG>(*v->pulVal) : 0;
    case VT_ERROR | VT_BYREF: return v->pscode ? *v->pscode : 0;
    default: return 0;
    }
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// The scroll bars of a frame's document off.
void HideScrollBars(IDispatch* frame) {
    // Goes from the frame to its document, to the body, and sets the body's scroll property. Any
    // step may be missing, for example when the document is not HTML or its body is a frameset,
    // and the frame is then left as it is.
    if (!frame) return;
    win::ComPtr<IWebBrowser2> browser;
    if (FAILED(frame->QueryInterface(IID_IWebBrowser2, browser.ReceiveVoid())) || !browser) return;
    win::ComPtr<IDispatch> disp;
    if (FAILED(browser->get_Document(disp.Receive())) || !disp) return;
    win::ComPtr<IHTMLDocument2> doc;
    if (FAILED(disp.As(doc)) || !doc) return;
    win::ComPtr<IHTMLElement> body;
    if (FAILED(doc->get_body(body.Receive())) || !body) return;
    win::ComPtr<IHTMLBodyElement> bodyElement;
    if (FAILED(body.As(bodyElement)) || !bodyElement) return;
    win::Bstr no(L"no");
    if (!no) return;
    bodyElement->put_scroll(no.Get());
}

}  // namespace

// ---- the UI-handler faces' IUnknown and IDispatch ----

// Both UI-handler faces answer IUnknown and IDocHostUIHandler with the direct face.
HRESULT CBrowserView::UiHandler::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The result was set to null above, because COM wants a null pointer along with a refusal.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDocHostUIHandler)) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IDocHostUIHandler*>(this);
    return S_OK;
}

HRESULT CBrowserView::DispatchUiHandler::QueryInterface(REFIID riid, void** ppv) {
    return m_view.m_uiHandler.QueryInterface(riid, ppv);
}

HRESULT CBrowserView::DispatchUiHandler::GetTypeInfoCount(UINT* pctinfo) { return win::NoTypeInfoCount(pctinfo); }

HRESULT CBrowserView::DispatchUiHandler::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) { return win::NoTypeInfo(ppTInfo); }

HRESULT CBrowserView::DispatchUiHandler::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

// Calls by number are refused whatever the id, as names are above; this face is useful through its
// own interface methods.
HRESULT CBrowserView::DispatchUiHandler::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                                UINT*) {
    return DISP_E_MEMBERNOTFOUND;
}

// ---- construction and the window part ----

CBrowserView::CBrowserView()
    : m_bFirstNavPending(false),
      m_pTopFrame(nullptr),
      m_bCancelNavigate(false) {}

// DestroyWindow sends WM_DESTROY and WM_NCDESTROY before it returns, and both use the view's
// members. They are still alive in the destructor's body. Windows lets a window be destroyed by
// the thread that created it, so the view has to die on that thread.
CBrowserView::~CBrowserView() {
    // The owner normally destroys the window with its own; never leave a window
    // that routes to a dead object.
    if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

ULONG CBrowserView::AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&m_nRefCount)); }

// Reaching zero does not delete the view; it calls the function given to WhenLetGo, if there is
// one.
ULONG CBrowserView::Release() {
    LONG n = ::InterlockedDecrement(&m_nRefCount);
    if (n == 0 && m_pfnLetGo) {
        // The callback is taken out and cleared before the call, so it runs once even if the count
        // rises and falls to zero again. It may destroy the view, so nothing after the call
        // touches a member; n is a local.
        void (*letGo)(void*) = m_pfnLetGo;
        m_pfnLetGo = nullptr;
        letGo(m_pLetGoContext);
    }
    return static_cast<ULONG>(n);
}

// Holds one callback, and a later call replaces an earlier one. It has to be set before the last
// Release: a count that is already zero does not trigger it here.
void CBrowserView::WhenLetGo(void (*letGo)(void* context), void* context) {
    m_pfnLetGo = letGo;
    m_pLetGoContext = context;
}

// Superclassing: the host's class description is copied, then given the view's procedure, a new
// name and room for one more pointer.
bool CBrowserView::RegisterViewClass(HINSTANCE instance) {
    if (s_superProc) return true;
    if (!win::RegisterAxHostClass(instance)) return false;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    if (!::GetClassInfoExW(instance, win::kAxHostClass, &wc)) return false;
    WNDPROC super = wc.lpfnWndProc;
    wc.lpfnWndProc = StartWindowProc;
    wc.lpszClassName = kViewClass;
    wc.hInstance = instance;
    // The host's extra bytes come first and the view's pointer follows, 4 bytes in a 32-bit build
    // and 8 in a 64-bit one. kViewSlot must equal the host's own extra size, or the pointer would
    // overwrite the host's data or fall outside the reserved bytes.
    wc.cbWndExtra += sizeof(LONG_PTR);
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    // Stored after registration has succeeded, so a failed attempt is tried again by the next
    // Create.
    s_superProc = super;
    return true;
}

HWND CBrowserView::Create(HWND parent, const RECT& rect, const std::wstring& initialAddress) {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    // Both settings come before the window, because the control is created while CreateWindowExW
    // is still running, during WM_CREATE.
    EnsureBrowserEmulation();
    ApplyBrowserProtections();
    if (!RegisterViewClass(instance)) return nullptr;
    ::CreateWindowExW(0, kViewClass, initialAddress.c_str(), WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                      rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, instance, this);
    win::ComPtr<IWebBrowser2> browser;
    // Without this, a file or link dropped on the page could make the control navigate to it.
    if (ReachBrowser(browser.Receive(), true)) browser->put_RegisterAsDropTarget(VARIANT_FALSE);
    // The result of CreateWindowExW is not needed: WM_NCCREATE has set m_hWnd, and WM_NCDESTROY
    // clears it again if creation fails later on.
    return m_hWnd;
}

LRESULT CALLBACK CBrowserView::StartWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The view passed as the last argument of CreateWindowExW is stored here, ahead of WM_CREATE,
    // whose handling already needs both the slot and m_hWnd.
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* view = static_cast<CBrowserView*>(cs->lpCreateParams);
        ::SetWindowLongPtrW(hWnd, kViewSlot, reinterpret_cast<LONG_PTR>(view));
        if (view) view->m_hWnd = hWnd;
    }
    auto* view = reinterpret_cast<CBrowserView*>(::GetWindowLongPtrW(hWnd, kViewSlot));
    // Messages before WM_NCCREATE, or after the slot is cleared, have no view and go straight to
    // the host.
    if (!view) return ::CallWindowProcW(s_superProc, hWnd, message, wParam, lParam);
    LRESULT result;
    try {
        result = view->ProcessWindowMessage(message, wParam, lParam);
    } catch (...) {
        result = ::DefWindowProcW(hWnd, message, wParam, lParam);  // nothing unwinds into the system
    }
    // The last message a window gets. The slot and m_hWnd are cleared after it has been handled,
    // since CallSuper still needs the handle; the view must therefore outlive this message.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hWnd, kViewSlot, 0);
        view->m_hWnd = nullptr;
    }
    return result;
}

LRESULT CBrowserView::CallSuper(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::CallWindowProcW(s_superProc, m_hWnd, message, wParam, lParam);
}

LRESULT CBrowserView::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        LRESULT result = CallSuper(message, wParam, lParam);  // the host creates the control here
        LONG_PTR style = ::GetWindowLongPtrW(m_hWnd, GWL_STYLE);
        // Keeps the host from painting over the area of the control's child window.
        if (!(style & WS_CLIPCHILDREN)) ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, style | WS_CLIPCHILDREN);
        win::ComPtr<IUnknown> control;
        // Events can be connected only now that the host has made the control. If the control
        // cannot be reached, the window still comes up, but without events.
        if (SUCCEEDED(QueryControl(IID_IUnknown, control.ReceiveVoid())) && control)
            m_eventSink.DispEventAdvise(control.Get());
        // The host is given the dispatch face; the page's document gets the direct face later, in
        // InstallUIHandler.
        SetExternalUIHandler(&m_dispatchUiHandler);
        return result;
    }
    case WM_DESTROY: {
        // The handler and the event connection are withdrawn before the host sees the message,
        // while the control can still be reached.
        WithdrawUIHandler();
        win::ComPtr<IUnknown> control;
        if (IsConnected() && SUCCEEDED(QueryControl(IID_IUnknown, control.ReceiveVoid())) && control)
            m_eventSink.DispEventUnadvise(control.Get());
        return CallSuper(message, wParam, lParam);
    }
    case WM_SETFOCUS: {
        LRESULT result = CallSuper(message, wParam, lParam);
        // The host reacts to the focus first; then the page's script window is focused, so that
        // keys reach the document.
        FocusPage();
        return result;
    }
    default:
        return CallSuper(message, wParam, lParam);
    }
}

// ---- operations ----

bool CBrowserView::ReachBrowser(IWebBrowser2** pp, bool exactlyOk) const {
    *pp = nullptr;
    // On success the caller owns one reference; on failure the pointer is null.
    if (!m_hWnd) return false;
    HRESULT hr = QueryControl(IID_IWebBrowser2, reinterpret_cast<void**>(pp));
    // With exactlyOk, success codes other than S_OK also count as failure: S_FALSE passes the
    // FAILED test but not this one. A pointer that came with such a code is released, so it does
    // not leak.
    if (exactlyOk ? hr != S_OK : FAILED(hr)) {
        if (*pp) (*pp)->Release();
        *pp = nullptr;
        return false;
    }
    return *pp != nullptr;
}

// Events name the frame they concern. It is the top-level one when it is the same COM object as
// the control itself.
bool CBrowserView::IsTopLevel(IDispatch* frame) const {
    if (!frame) return false;
    win::ComPtr<IWebBrowser2> browser;
    return ReachBrowser(browser.Receive()) && SameObject(frame, browser.Get());
}

bool CBrowserView::Navigate(const std::wstring& address) {
    // Recorded before anything can fail, so GetUrl gives the requested address even when this
    // returns false.
    m_strUrl = address;
    win::ComPtr<IWebBrowser2> browser;
    if (!ReachBrowser(browser.Receive(), true)) return false;
    win::Bstr text(address);
    if (!text) throw win::ComError(E_OUTOFMEMORY);
    win::Variant url(std::move(text));
    // One empty variant serves for the flags, target frame, post data and headers, all of which
    // are optional.
    win::Variant empty;
    HRESULT hr = browser->Navigate2(url.Get(), empty.Get(), empty.Get(), empty.Get(), empty.Get());
    if (hr != S_OK) return false;
    // Keeps the control from showing dialogs such as script errors.
    browser->put_Silent(VARIANT_TRUE);
    // Arms OnNavigateComplete2 to take the next page that is not blank as the first one. Until
    // then m_pTopFrame is null, and OnDocumentComplete notifies nobody.
    m_bFirstNavPending = true;
    m_pTopFrame = nullptr;
    return true;
}

void CBrowserView::FocusPage() {
    win::ComPtr<IDispatch> disp;
    // GetDocument hands over a reference; Adopt takes it without adding another.
    disp = win::ComPtr<IDispatch>::Adopt(GetDocument());
    if (!disp) return;
    win::ComPtr<IHTMLDocument2> doc;
    if (FAILED(disp.As(doc)) || !doc) return;
    win::ComPtr<IHTMLWindow2> window;
    if (FAILED(doc->get_parentWindow(window.Receive())) || !window) return;
    window->focus();
}

bool CBrowserView::TakeFocus() {
    if (!m_hWnd) return false;
    ::SetFocus(m_hWnd);  // the host UI-activates the control on its focus
    win::ComPtr<IOleInPlaceObject> inPlace;
    // The host window already has the focus, so a control that gives no window of its own still
    // counts as success.
    if (FAILED(QueryControl(IID_IOleInPlaceObject, inPlace.ReceiveVoid())) || !inPlace) return true;
    HWND page = nullptr;
    if (FAILED(inPlace->GetWindow(&page)) || !page) return true;
    HWND focus = ::GetFocus();
    // Focus already on the page's window or on something inside it is left where it is.
    if (focus != page && !::IsChild(page, focus)) ::SetFocus(page);
    return true;
}

void CBrowserView::Refresh() {
    win::ComPtr<IWebBrowser2> browser;
    if (ReachBrowser(browser.Receive())) browser->Refresh();
}

void CBrowserView::Stop() {
    win::ComPtr<IWebBrowser2> browser;
    if (ReachBrowser(browser.Receive())) browser->Stop();
}

// The last address asked for or announced by an event, which may be that of a sub-frame, since
// OnBeforeNavigate2 stores both kinds. GetLocationUrl asks the control instead.
std::wstring CBrowserView::GetUrl() const { return m_strUrl; }

std::wstring CBrowserView::GetLocationUrl() const {
    win::ComPtr<IWebBrowser2> browser;
    if (!ReachBrowser(browser.Receive())) return std::wstring();
    win::Bstr location;
    if (FAILED(browser->get_LocationURL(location.Receive()))) return std::wstring();
    return location.Text();
}

// The caller owns the reference returned and must release it; null means no browser or no
// document.
IDispatch* CBrowserView::GetDocument() const {
    win::ComPtr<IWebBrowser2> browser;
    if (!ReachBrowser(browser.Receive())) return nullptr;
    IDispatch* doc = nullptr;
    if (FAILED(browser->get_Document(&doc))) {
        if (doc) doc->Release();
        return nullptr;
    }
    return doc;
}

void CBrowserView::Log(const std::wstring& line) { LogEvent(line); }

bool CBrowserView::PreTranslateMessage(MSG* pMsg) {
    if (!pMsg || !m_hWnd) return false;
    UINT m = pMsg->message;
    // Only input messages are offered to the control: WM_CHAR (0x102) falls in the keyboard range
    // and WM_MOUSEWHEEL (0x20A) in the mouse range, while WM_TIMER (0x113) falls in neither.
    bool keyboard = m >= WM_KEYFIRST && m <= 0x109;
    bool mouse = m >= WM_MOUSEFIRST && m <= 0x20E;
    if (!keyboard && !mouse) return false;
    if (pMsg->hwnd != m_hWnd && !::IsChild(m_hWnd, pMsg->hwnd)) return false;
    // The host passes the message on to the control. True means it was consumed, and the message
    // loop should not translate or dispatch it again.
    return ::SendMessageW(m_hWnd, win::WM_FORWARDMSG, 0, reinterpret_cast<LPARAM>(pMsg)) != 0;
}

// ---- the dispatch UI handler's answers ----

// The questions both faces are asked have their answer in the direct face.
HRESULT CBrowserView::DispatchUiHandler::ShowContextMenu(DWORD id, DWORD x, DWORD y, IUnknown* command,
                                                         IDispatch* object, HRESULT* dwRetVal) {
    // Screen coordinates are negative on a monitor left of or above the primary one. The cast
    // brings the sign back: 4294967196 becomes -100.
    POINT pt = {static_cast<LONG>(x), static_cast<LONG>(y)};
    HRESULT answer = m_view.m_uiHandler.ShowContextMenu(id, &pt, command, object);
    // The direct face's answer travels in the out parameter; the method's own result just says
    // that the call worked.
    if (dwRetVal) *dwRetVal = answer;
    return S_OK;
}
HRESULT CBrowserView::DispatchUiHandler::GetHostInfo(DWORD* pdwFlags, DWORD* pdwDoubleClick) {
    DOCHOSTUIINFO info = {};
    info.cbSize = sizeof(info);
    // Starts from the caller's flags, because the direct face adds its own to what is there
    // instead of replacing it.
    info.dwFlags = pdwFlags ? *pdwFlags : 0;
    HRESULT hr = m_view.m_uiHandler.GetHostInfo(&info);
    if (FAILED(hr)) return hr;
    if (pdwFlags) *pdwFlags = info.dwFlags;
    if (pdwDoubleClick) *pdwDoubleClick = info.dwDoubleClick;
    return S_OK;
}
HRESULT CBrowserView::DispatchUiHandler::GetExternal(IDispatch** ppDispatch) {
    return m_view.m_uiHandler.GetExternal(ppDispatch);
}
HRESULT CBrowserView::DispatchUiHandler::HideUI() { return m_view.m_uiHandler.HideUI(); }
HRESULT CBrowserView::DispatchUiHandler::UpdateUI() { return m_view.m_uiHandler.UpdateUI(); }
// The host's defaults stand for the rest: its own UI, no key of ours, no drop
// target or data filter, the default registry place and addresses as they are.
HRESULT CBrowserView::DispatchUiHandler::ShowUI(DWORD, IUnknown*, IUnknown*, IUnknown*, IUnknown*, HRESULT*) {
    return S_OK;
}
HRESULT CBrowserView::DispatchUiHandler::EnableModeless(VARIANT_BOOL) { return S_OK; }
HRESULT CBrowserView::DispatchUiHandler::OnDocWindowActivate(VARIANT_BOOL) { return S_OK; }
HRESULT CBrowserView::DispatchUiHandler::OnFrameWindowActivate(VARIANT_BOOL) { return S_OK; }
HRESULT CBrowserView::DispatchUiHandler::ResizeBorder(long, long, long, long, IUnknown*, VARIANT_BOOL) { return S_OK; }
HRESULT CBrowserView::DispatchUiHandler::TranslateAccelerator(DWORD_PTR, DWORD, DWORD_PTR, DWORD_PTR, BSTR, DWORD,
                                                              HRESULT*) {
    return S_OK;
}
HRESULT CBrowserView::DispatchUiHandler::GetOptionKeyPath(BSTR* pbstrKey, DWORD) {
    if (pbstrKey) *pbstrKey = nullptr;
    return S_OK;
}
HRESULT CBrowserView::DispatchUiHandler::GetDropTarget(IUnknown*, IUnknown**) { return S_OK; }
HRESULT CBrowserView::DispatchUiHandler::TranslateUrl(DWORD, BSTR, BSTR* pbstrURLOut) {
    if (pbstrURLOut) *pbstrURLOut = nullptr;
    return E_NOTIMPL;
}
HRESULT CBrowserView::DispatchUiHandler::FilterDataObject(IUnknown*, IUnknown**) { return E_NOTIMPL; }

// ---- the direct UI handler's answers ----

// No menu at all: its "open in new window", "view source" and "properties" lead
// out of the launcher.
HRESULT CBrowserView::UiHandler::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) { return S_OK; }
// A dialog's page over what the host set: no scroll bars, borders or help menu.
HRESULT CBrowserView::UiHandler::GetHostInfo(DOCHOSTUIINFO* pInfo) {
    if (!pInfo) return E_POINTER;
    pInfo->cbSize = 20;
    pInfo->dwFlags |= DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_DISABLE_HELP_MENU | DOCHOSTUIFLAG_NO3DBORDER |
                      DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_NO3DOUTERBORDER;
    pInfo->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    // Null pointers mean no style sheet and no namespaces are added to the page.
    pInfo->pchHostCss = nullptr;
    pInfo->pchHostNS = nullptr;
    return S_OK;
}
HRESULT CBrowserView::UiHandler::ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                                        IOleInPlaceUIWindow*) {
    return E_NOTIMPL;
}
HRESULT CBrowserView::UiHandler::EnableModeless(WINBOOL) { return E_NOTIMPL; }
HRESULT CBrowserView::UiHandler::OnDocWindowActivate(WINBOOL) { return E_NOTIMPL; }
HRESULT CBrowserView::UiHandler::OnFrameWindowActivate(WINBOOL) { return E_NOTIMPL; }
HRESULT CBrowserView::UiHandler::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, WINBOOL) { return E_NOTIMPL; }
HRESULT CBrowserView::UiHandler::TranslateAccelerator(LPMSG, const GUID*, DWORD) { return E_NOTIMPL; }
HRESULT CBrowserView::UiHandler::GetDropTarget(IDropTarget*, IDropTarget**) { return E_NOTIMPL; }
HRESULT CBrowserView::UiHandler::FilterDataObject(IDataObject*, IDataObject**) { return E_NOTIMPL; }
HRESULT CBrowserView::UiHandler::HideUI() { return S_OK; }
HRESULT CBrowserView::UiHandler::UpdateUI() { return S_OK; }
HRESULT CBrowserView::UiHandler::GetOptionKeyPath(LPOLESTR* pchKey, DWORD) {
    if (pchKey) *pchKey = nullptr;  // the default registry location
    return S_OK;
}
HRESULT CBrowserView::UiHandler::TranslateUrl(DWORD, LPWSTR, LPWSTR*) { return E_NOTIMPL; }
// Supplies the object that scripts see as window.external. The owner fills the pointer while the
// notification runs, with a reference the caller will release. If nobody does, it stays null and
// the call still succeeds.
HRESULT CBrowserView::UiHandler::GetExternal(IDispatch** ppDispatch) {
    if (!ppDispatch) return E_POINTER;
    *ppDispatch = nullptr;
    try {
        m_view.m_notify.Fire(WN_GET_EXTERNAL, reinterpret_cast<NotifyWParam>(ppDispatch),
                             reinterpret_cast<NotifyLParam>(&m_view));
    } catch (const std::bad_alloc&) {
        // Exceptions must not cross a COM boundary, so they become result codes here.
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
    return S_OK;
}

// ---- events ----

const win::SinkEntry<CBrowserView::EventSink>* CBrowserView::EventSink::SinkMap(size_t* count) {
    // Each row gives an event's id, its argument count and types, and a function that unpacks them
    // for the handler. Here a[0] is the first declared argument, although IDispatch::Invoke
    // delivers arguments last first. The types and the union members read must agree, or a handler
    // would get a misread pointer.
    static const VARTYPE kRefVariant = VT_VARIANT | VT_BYREF;
    static const VARTYPE kRefBool = VT_BOOL | VT_BYREF;
    static const VARTYPE kRefDispatch = VT_DISPATCH | VT_BYREF;
    using Args = VARIANTARG**;
    // Static, so that the returned pointer stays valid after the call.
    static const win::SinkEntry<EventSink> kMap[] = {
        {DISPID_DOCUMENTCOMPLETE, 2, {VT_DISPATCH, kRefVariant},
         [](EventSink* s, Args a) { s->View().OnDocumentComplete(a[0]->pdispVal, a[1]->pvarVal); }},
        {DISPID_TITLECHANGE, 1, {VT_BSTR}, [](EventSink* s, Args a) { s->View().OnTitleChange(a[0]->bstrVal); }},
        {DISPID_BEFORENAVIGATE2, 7, {VT_DISPATCH, kRefVariant, kRefVariant, kRefVariant, kRefVariant, kRefVariant, kRefBool},
         [](EventSink* s, Args a) {
             s->View().OnBeforeNavigate2(a[0]->pdispVal, a[1]->pvarVal, a[2]->pvarVal, a[3]->pvarVal, a[4]->pvarVal,
                                  a[5]->pvarVal, a[6]->pboolVal);
         }},
        {DISPID_NAVIGATEERROR, 5, {VT_DISPATCH, kRefVariant, kRefVariant, kRefVariant, kRefBool},
         [](EventSink* s, Args a) {
             s->View().OnNavigateError(a[0]->pdispVal, a[1]->pvarVal, a[2]->pvarVal, a[3]->pvarVal, a[4]->pboolVal);
         }},
        {DISPID_NAVIGATECOMPLETE2, 2, {VT_DISPATCH, kRefVariant},
         [](EventSink* s, Args a) { s->View().OnNavigateComplete2(a[0]->pdispVal, a[1]->pvarVal); }},
        {DISPID_NEWWINDOW2, 2, {kRefDispatch, kRefBool},
         [](EventSink* s, Args a) { s->View().OnNewWindow2(a[0]->ppdispVal, a[1]->pboolVal); }},
        {DISPID_NEWWINDOW3, 5, {kRefDispatch, kRefBool, VT_I4, VT_BSTR, VT_BSTR},
         [](EventSink* s, Args a) {
             s->View().OnNewWindow3(a[0]->ppdispVal, a[1]->pboolVal, a[2]->lVal, a[3]->bstrVal, a[4]->bstrVal);
         }},
        {DISPID_WINDOWCLOSING, 2, {VT_BOOL, kRefBool},
         [](EventSink* s, Args a) { s->View().OnWindowClosing(a[0]->boolVal, a[1]->pboolVal); }},
    };
    *count = sizeof(kMap) / sizeof(kMap[0]);
    return kMap;
}

void CBrowserView::OnDocumentComplete(IDispatch* pDisp, VARIANT*) {
    // The event comes for sub-frames too, but the owner hears of the top frame alone. m_pTopFrame
    // holds no reference and is compared, not called through.
    if (pDisp && pDisp == m_pTopFrame)
        m_notify.Fire(WN_DOCUMENT_COMPLETE, 0, reinterpret_cast<NotifyLParam>(this));
    HideScrollBars(pDisp);
}

void CBrowserView::OnTitleChange(BSTR text) {
    static const wchar_t kEmpty[] = L"";
    // Receivers get a valid string even for a null title. The text belongs to the event, so one
    // that wants to keep it must copy it.
    m_notify.Fire(WN_TITLE_CHANGE, 0, reinterpret_cast<NotifyLParam>(text ? text : kEmpty));
}

void CBrowserView::OnBeforeNavigate2(IDispatch* pDisp, VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*,
                                     VARIANT_BOOL* cancel) {
    // Cleared first, so that an earlier cancellation does not stop this navigation.
    m_bCancelNavigate = false;
    std::wstring address = VariantText(url);
    const bool topLevel = IsTopLevel(pDisp);
    // Only the web, the blank page and scripts: any other scheme reaches the local
    // machine or hands the address to a program on it, from whatever frame asks.
    if (IsRefusedNavigation(address)) {
        if (cancel) *cancel = VARIANT_TRUE;
        Log(std::wstring(topLevel ? L"navigation refused (page): " : L"navigation refused (frame): ") +
            RefusedSchemeText(address));
        // Returns before m_strUrl changes, so GetUrl keeps the previous address and the owner is
        // not notified.
        return;
    }
    // Scripts and the blank page go ahead without a notification and without replacing the stored
    // address.
    if (StartsWith(address, L"javascript") || StartsWith(address, L"about:blank")) return;
    m_strUrl = address;
    m_bTopLevelNavigate = topLevel;
    m_notify.Fire(WN_BEFORE_NAVIGATE, 0, reinterpret_cast<NotifyLParam>(this));
    // The owner objects by getting m_bCancelNavigate set during the notification, so the flag is
    // read after Fire returns.
    if (m_bCancelNavigate && cancel) *cancel = VARIANT_TRUE;
}

void CBrowserView::OnNavigateError(IDispatch* pDisp, VARIANT* url, VARIANT*, VARIANT* statusCode,
                                   VARIANT_BOOL* cancel) {
    // E_ABORT means the navigation was given up, for instance because another took its place, so
    // it is not reported. A 404 passes on, with m_nErrorStatus set to 404.
    if (StatusValue(statusCode) == E_ABORT) return;
    m_bTopLevelError = IsTopLevel(pDisp);
    m_strErrorUrl = VariantText(url);
    m_nErrorStatus = StatusValue(statusCode);
    m_notify.Fire(WN_NAVIGATE_ERROR, 0, reinterpret_cast<NotifyLParam>(this));
    // Keeps the control from showing its own error page.
    if (cancel) *cancel = VARIANT_TRUE;
}

void CBrowserView::OnNavigateComplete2(IDispatch* pDisp, VARIANT* url) {
    if (m_bFirstNavPending) {
        // A blank page leaves the flag set. After Navigate, a completed about:blank changes
        // nothing here; the first other address sets m_pTopFrame, clears the flag and is announced
        // once.
        bool blank = VariantText(url) == L"about:blank";
        if (!blank) {
            m_bFirstNavPending = false;
            m_pTopFrame = pDisp;
            m_notify.Fire(WN_FIRST_NAVIGATE_COMPLETE, 0, reinterpret_cast<NotifyLParam>(this));
        }
    }
    // A new page brings a new document without our handler, so each completed navigation looks at
    // the control's current document. For a sub-frame it is usually the same one, and
    // InstallUIHandler returns early.
    win::ComPtr<IDispatch> disp = win::ComPtr<IDispatch>::Adopt(GetDocument());
    if (!disp) return;
    win::ComPtr<IHTMLDocument2> doc;
    if (FAILED(disp.As(doc)) || !doc) return;
    win::ComPtr<ICustomDoc> custom;
    if (FAILED(doc.As(custom)) || !custom) return;
    InstallUIHandler(custom.Get());
}

void CBrowserView::InstallUIHandler(ICustomDoc* doc) {
    if (m_pHandlerDoc && SameObject(m_pHandlerDoc.Get(), doc)) return;
    // The page that was replaced keeps no pointer to us.
    WithdrawUIHandler();
    // On failure m_pHandlerDoc stays empty, so the next completed navigation tries again.
    if (FAILED(doc->SetUIHandler(&m_uiHandler))) return;
    // Adopt takes over a reference without adding one, and the caller keeps its own, so one is
    // added here.
    doc->AddRef();
    m_pHandlerDoc = win::ComPtr<ICustomDoc>::Adopt(doc);
}

void CBrowserView::WithdrawUIHandler() {
    if (!m_pHandlerDoc) return;
    // The member is emptied before the call into the document, so a call coming back in during it
    // finds nothing to withdraw. The local releases the reference at the end.
    win::ComPtr<ICustomDoc> doc = std::move(m_pHandlerDoc);
    doc->SetUIHandler(nullptr);
}

// Never a window of the control's own: it would have none of the launcher's rules.
// NewWindow2 carries no address; what the player asked for comes with NewWindow3.
void CBrowserView::OnNewWindow2(IDispatch**, VARIANT_BOOL* cancel) {
    if (cancel) *cancel = VARIANT_TRUE;
}

void CBrowserView::OnNewWindow3(IDispatch**, VARIANT_BOOL* cancel, LONG flags, BSTR, BSTR url) {
    // Set before the policy and the log run, so the control opens no window whatever they do.
    if (cancel) *cancel = VARIANT_TRUE;
    // The policy is told whether the user's own action asked for the window, as the flag reports.
    // Its decision is logged either way; the address goes to the owner only if it is to be opened
    // outside.
    NewWindowChoice choice = ChooseNewWindow(BstrText(url), (flags & NWMF_USERINITED) != 0);
    Log(choice.logLine);
    if (choice.openOutside)
        m_notify.Fire(WN_OPEN_OUTSIDE, 0, reinterpret_cast<NotifyLParam>(choice.address.c_str()));
}

// The page's window.close(): the window is the launcher's to close.
void CBrowserView::OnWindowClosing(VARIANT_BOOL, VARIANT_BOOL* cancel) {
    // Refused before the owner is told, so the control's answer is settled whatever the owner then
    // does with its window.
    if (cancel) *cancel = VARIANT_TRUE;
    m_notify.Fire(WN_WINDOW_CLOSING, 0, reinterpret_cast<NotifyLParam>(this));
}

void CBrowserView::OnUnreadableEvent(const std::wstring& what) { Log(what); }
