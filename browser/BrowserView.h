// A child window hosting the WebBrowser control: one web page inside a launcher
// window, with silent navigation, suppressed error pages and hidden scroll bars.
// What the control reports reaches the owner as numbered notifications.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <mshtmhst.h>

#include <string>

#include "browser/WebNotify.h"
#include "win/AxHost.h"
#include "win/DispEventSink.h"
#include "win/DocHostUIHandlerDispatch.h"

class CBrowserView : public win::CAxWindow {
public:
    // The view's COM faces, one small class per interface. They share the view's one
    // reference count; each question has its answer in one of them.

    // IDocHostUIHandler: the document's direct questions, and the answers the host's
    // own handler forwards (through the dispatch face) for the same questions.
    class UiHandler final : public IDocHostUIHandler {
    public:
        explicit UiHandler(CBrowserView& view) : m_view(view) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
        ULONG STDMETHODCALLTYPE AddRef() override { return m_view.AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return m_view.Release(); }
        HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override;
        HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* pInfo) override;
        HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                                         IOleInPlaceUIWindow*) override;
        HRESULT STDMETHODCALLTYPE HideUI() override;
        HRESULT STDMETHODCALLTYPE UpdateUI() override;
        HRESULT STDMETHODCALLTYPE EnableModeless(WINBOOL) override;
        HRESULT STDMETHODCALLTYPE OnDocWindowActivate(WINBOOL) override;
        HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(WINBOOL) override;
        HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, WINBOOL) override;
        HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, const GUID*, DWORD) override;
        HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* pchKey, DWORD dw) override;
        HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget**) override;
        HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** ppDispatch) override;
        HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR* ppchURLOut) override;
        HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject**) override;

    private:
        CBrowserView& m_view;
    };

    // IDocHostUIHandlerDispatch: what our ActiveX host asks before its own defaults.
    // The questions the direct face answers too are forwarded to it.
    class DispatchUiHandler final : public IDocHostUIHandlerDispatch {
    public:
        explicit DispatchUiHandler(CBrowserView& view) : m_view(view) {}
        // Answers IUnknown and IDocHostUIHandler with the direct face.
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
        ULONG STDMETHODCALLTYPE AddRef() override { return m_view.AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return m_view.Release(); }
        // No type library: the host calls the dual methods through the vtable.
        HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
        HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override;
        HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
        HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;
        HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, DWORD, DWORD, IUnknown*, IDispatch*, HRESULT* dwRetVal) override;
        HRESULT STDMETHODCALLTYPE GetHostInfo(DWORD* pdwFlags, DWORD* pdwDoubleClick) override;
        HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IUnknown*, IUnknown*, IUnknown*, IUnknown*, HRESULT*) override;
        HRESULT STDMETHODCALLTYPE HideUI() override;
        HRESULT STDMETHODCALLTYPE UpdateUI() override;
        HRESULT STDMETHODCALLTYPE EnableModeless(VARIANT_BOOL) override;
        HRESULT STDMETHODCALLTYPE OnDocWindowActivate(VARIANT_BOOL) override;
        HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(VARIANT_BOOL) override;
        HRESULT STDMETHODCALLTYPE ResizeBorder(long, long, long, long, IUnknown*, VARIANT_BOOL) override;
        HRESULT STDMETHODCALLTYPE TranslateAccelerator(DWORD_PTR, DWORD, DWORD_PTR, DWORD_PTR, BSTR, DWORD,
                                                       HRESULT*) override;
        HRESULT STDMETHODCALLTYPE GetOptionKeyPath(BSTR* pbstrKey, DWORD dw) override;
        HRESULT STDMETHODCALLTYPE GetDropTarget(IUnknown*, IUnknown**) override;
        HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** ppDispatch) override;
        HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, BSTR, BSTR* pbstrURLOut) override;
        HRESULT STDMETHODCALLTYPE FilterDataObject(IUnknown*, IUnknown**) override;

    private:
        CBrowserView& m_view;
    };

    // DWebBrowserEvents2: the control's events, each to its handler of the view.
    class EventSink final : public win::CDispEventSimpleImpl<EventSink, &DIID_DWebBrowserEvents2> {
    public:
        explicit EventSink(CBrowserView& view) : m_view(view) {}
        ULONG STDMETHODCALLTYPE AddRef() override { return m_view.AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return m_view.Release(); }
        static const win::SinkEntry<EventSink>* SinkMap(size_t* count);
        void OnUnreadableEvent(const std::wstring& what) { m_view.Log(what); }
        CBrowserView& View() { return m_view; }

    private:
        CBrowserView& m_view;
    };

    CBrowserView();
    virtual ~CBrowserView();
    CBrowserView(const CBrowserView&) = delete;
    CBrowserView& operator=(const CBrowserView&) = delete;

    // A child window of `parent` at `rect`, whose control starts on `initialAddress`.
    HWND Create(HWND parent, const RECT& rect, const std::wstring& initialAddress);
    // Stores the address and navigates to it silently; false when the control cannot
    // be reached or refuses. Throws win::ComError when the address cannot be copied.
    bool Navigate(const std::wstring& address);
    void FocusPage();
    // The keyboard into the page: the control UI-active and the focus in its window.
    // False when the view has no window.
    bool TakeFocus();
    void Refresh();
    // Ends the navigation under way; the control reports it as aborted, not failed.
    void Stop();
    std::wstring GetUrl() const;
    std::wstring GetLocationUrl() const;
    // Whether the navigation WN_BEFORE_NAVIGATE announces is the page's own, not a frame's.
    bool IsTopLevelNavigation() const { return m_bTopLevelNavigate; }
    // The address and status of the last failed navigation (WN_NAVIGATE_ERROR), and
    // whether it was the page's own rather than a frame's.
    std::wstring GetErrorUrl() const { return m_strErrorUrl; }
    LONG GetErrorStatus() const { return m_nErrorStatus; }
    bool IsTopLevelError() const { return m_bTopLevelError; }
    // The control's document with a reference for the caller, or null.
    IDispatch* GetDocument() const;
    // Offers a keyboard or mouse message for this view to the page; true when the
    // page consumed it.
    virtual bool PreTranslateMessage(MSG* pMsg);
    // Whether anything outside (a document, the control) still holds one of the view's
    // COM faces; the owner may free the view only when not.
    bool IsHeldByPage() const { return m_nRefCount != 0; }
    // `letGo(context)` runs once, when the last of those references goes. It runs
    // inside the page's own call, so it may only post.
    void WhenLetGo(void (*letGo)(void* context), void* context);
    // A line for the launcher's log.
    virtual void Log(const std::wstring& line);

    CWebNotify m_notify;
    bool m_bFirstNavPending;
    IDispatch* m_pTopFrame;  // compared by identity only; no reference held

private:
    // The outside references to the faces; the owner's own is not counted. Owners
    // ask IsHeldByPage.
    LONG m_nRefCount = 0;
    void (*m_pfnLetGo)(void*) = nullptr;
    void* m_pLetGoContext = nullptr;
    UiHandler m_uiHandler{*this};
    DispatchUiHandler m_dispatchUiHandler{*this};
    EventSink m_eventSink{*this};

public:
    std::wstring m_strUrl;
    bool m_bCancelNavigate;
    std::wstring m_strErrorUrl;
    LONG m_nErrorStatus = 0;
    bool m_bTopLevelNavigate = false;
    bool m_bTopLevelError = false;
    // The document that holds the view as its UI handler; withdrawn before the view
    // goes, since a document can outlive its control.
    win::ComPtr<ICustomDoc> m_pHandlerDoc;

    // One reference count for the COM faces; the owner owns the view.
    ULONG AddRef();
    ULONG Release();
    IDocHostUIHandler* UiHandlerFace() { return &m_uiHandler; }
    IDocHostUIHandlerDispatch* DispatchUiHandlerFace() { return &m_dispatchUiHandler; }
    IDispatch* EventSinkFace() { return &m_eventSink; }
    bool IsConnected() const { return m_eventSink.IsConnected(); }

    // The control's events.
    void OnDocumentComplete(IDispatch* pDisp, VARIANT* url);
    void OnTitleChange(BSTR text);
    void OnBeforeNavigate2(IDispatch* pDisp, VARIANT* url, VARIANT* flags, VARIANT* targetFrameName,
                           VARIANT* postData, VARIANT* headers, VARIANT_BOOL* cancel);
    void OnNavigateError(IDispatch* pDisp, VARIANT* url, VARIANT* targetFrameName, VARIANT* statusCode,
                         VARIANT_BOOL* cancel);
    void OnNavigateComplete2(IDispatch* pDisp, VARIANT* url);
    void OnNewWindow2(IDispatch** ppDisp, VARIANT_BOOL* cancel);
    void OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* cancel, LONG flags, BSTR context, BSTR url);
    void OnWindowClosing(VARIANT_BOOL childWindow, VARIANT_BOOL* cancel);
    // An event the sink could not read: `what` says what came.
    void OnUnreadableEvent(const std::wstring& what);

protected:
    // The window part: messages the view handles before (or instead of) the host.
    virtual LRESULT ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT CallSuper(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK StartWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    static bool RegisterViewClass(HINSTANCE instance);
    bool ReachBrowser(IWebBrowser2** pp, bool exactlyOk = false) const;
    // Whether an event's frame is the control itself: the page, not one of its frames.
    bool IsTopLevel(IDispatch* frame) const;
    void InstallUIHandler(ICustomDoc* doc);
    void WithdrawUIHandler();
};
