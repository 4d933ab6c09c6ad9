/*
 * Sets up and tears down the control, gives out its interfaces and sorts its window messages. The
 * constructor creates the event point and a message-only window that carries a pointer to the
 * control; Final takes them down again when the last reference goes. Every interface comes from a
 * member face, while lifetime is one count held by the control itself. Finished fetches arrive as
 * posted jobs in OnMessage, which also serves the visible view window.
 */
#include "ControlSite.h"

#include <exdisp.h>
#include <ocidl.h>

#include <memory>

#include "Module.h"

namespace standin {

CControlSite::CControlSite()
    : Counted("IWebBrowser2 (control)"),
      m_browser(*this),
      m_oleObject(*this),
      m_inPlace(*this),
      m_active(*this),
      m_persist(*this),
      m_points(*this) {
    RegisterClasses();
    PrepareThread();
    // Ref adopts the new object, so no extra AddRef is made here.
    m_point = Ref<CEventPoint>(new CEventPoint(&m_points));
    m_msgWnd = ::CreateWindowExW(0, L"StandInMessages", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_module, nullptr);
    ::SetWindowLongPtrW(m_msgWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    Note("create");
}

// DoRelease calls this when the count reaches zero. The check for remaining sinks has to run while
// m_point still exists, and the window's pointer to the control is cleared before DestroyWindow,
// which itself sends messages.
void CControlSite::Final() {
    Note("destroyed");
    if (m_point->HasSinks()) Fault("a sink was still advised when the control was destroyed");
    m_point->Detach();
    m_point.reset();
    if (m_viewWnd) ::DestroyWindow(m_viewWnd);
    m_viewWnd = nullptr;
    ::SetWindowLongPtrW(m_msgWnd, GWLP_USERDATA, 0);
    ::DestroyWindow(m_msgWnd);
    m_msgWnd = nullptr;
    // The document goes to the delayed queue rather than being released here, so its UI handler is
    // let go from a later call. Documents of frames are not queued: clearing m_frames drops them
    // at once unless someone else holds them.
    ReleaseLater(m_doc);
    m_frames.clear();
    m_clientSite.reset();
    m_inPlaceSite.reset();
    m_frame.reset();
}

// The one answer for every face: IUnknown is the IWebBrowser2 face, as the events'
// pDisp is, so that a host can compare them by identity.
HRESULT CControlSite::QueryInterface(REFIID riid, void** ppv) {
    IUnknown* face = nullptr;
    // A base interface is served by a face that derives from it: IOleWindow by the in-place
    // object, IPersist by IPersistStreamInit. An unknown riid leaves face null, which Answer turns
    // into E_NOINTERFACE.
    if (IsOneOf(riid, {IID_IUnknown, IID_IDispatch, IID_IWebBrowser, IID_IWebBrowserApp, IID_IWebBrowser2}))
        face = static_cast<IWebBrowser2*>(&m_browser);
    else if (IsEqualIID(riid, IID_IOleObject))
        face = static_cast<IOleObject*>(&m_oleObject);
    else if (IsOneOf(riid, {IID_IOleWindow, IID_IOleInPlaceObject}))
        face = static_cast<IOleInPlaceObject*>(&m_inPlace);
    else if (IsEqualIID(riid, IID_IOleInPlaceActiveObject))
        face = static_cast<IOleInPlaceActiveObject*>(&m_active);
    else if (IsOneOf(riid, {IID_IPersist, IID_IPersistStreamInit}))
        face = static_cast<IPersistStreamInit*>(&m_persist);
    else if (IsEqualIID(riid, IID_IConnectionPointContainer))
        face = static_cast<IConnectionPointContainer*>(&m_points);
    return Answer(ppv, face);
}

HRESULT QueryControl(CControlSite& control, REFIID riid, void** ppv) { return control.QueryInterface(riid, ppv); }
ULONG AddRefControl(CControlSite& control) { return control.AddRef(); }
ULONG ReleaseControl(CControlSite& control) { return control.Release(); }

LRESULT CControlSite::OnMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_FETCHED) {
        // The message carries ownership of the job, so it is freed here on every way out.
        std::unique_ptr<FetchJob> job(reinterpret_cast<FetchJob*>(lParam));
        Ref<CControlSite> keep = Ref<CControlSite>::Share(this);  // an owner may release us from an event
        Completed(*job);
        return 0;
    }
    if (message == WM_COPYDATA) return OnCopyData(reinterpret_cast<COPYDATASTRUCT*>(lParam));
    if (hWnd == m_viewWnd) {
        switch (message) {
        case WM_SETFOCUS: Note("page focus"); return 0;
        case WM_PAINT: Paint(); return 0;
        case WM_LBUTTONUP: OnViewClick(lParam); return 0;
        case WM_SETCURSOR:
            // Outside the client area DefWindowProc chooses the cursor, for instance over a sizing
            // border; TRUE stops it from replacing the one set here.
            if (LOWORD(lParam) != HTCLIENT) break;
            SetViewCursor();
            return TRUE;
        default: break;
        }
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

}  // namespace standin
