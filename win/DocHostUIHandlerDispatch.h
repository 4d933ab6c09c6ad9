// The dual UI-handler interface through which our ActiveX host asks its owner for
// the host-UI answers before falling back to its own. Declared here from its
// documented method list; the platform headers do not carry it.
#pragma once

#include <windows.h>
#include <oaidl.h>

// Calls go through the vtable, so the order and signatures of these methods are a binary contract:
// never reorder, insert or remove one. IUnknown takes slots 0 to 2 and IDispatch 3 to 6, which
// puts ShowContextMenu in slot 7 and FilterDataObject in slot 21.
struct IDocHostUIHandlerDispatch : public IDispatch {
    // Two results come back: the HRESULT returned tells whether the call worked, and dwRetVal
    // carries the handler's answer.
    virtual HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD dwID, DWORD x, DWORD y, IUnknown* pcmdtReserved,
                                                      IDispatch* pdispReserved, HRESULT* dwRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHostInfo(DWORD* pdwFlags, DWORD* pdwDoubleClick) = 0;
    virtual HRESULT STDMETHODCALLTYPE ShowUI(DWORD dwID, IUnknown* pActiveObject, IUnknown* pCommandTarget,
                                             IUnknown* pFrame, IUnknown* pDoc, HRESULT* dwRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE HideUI() = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateUI() = 0;
    // VARIANT_TRUE is -1, not 1, so test these flags against VARIANT_FALSE rather than comparing
    // with TRUE.
    virtual HRESULT STDMETHODCALLTYPE EnableModeless(VARIANT_BOOL fEnable) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnDocWindowActivate(VARIANT_BOOL fActivate) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(VARIANT_BOOL fActivate) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResizeBorder(long left, long top, long right, long bottom, IUnknown* pUIWindow,
                                                   VARIANT_BOOL fFrameWindow) = 0;
    // The fields of a MSG are passed one by one; DWORD_PTR keeps the window handle and both
    // message parameters whole in a 64-bit build.
    virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(DWORD_PTR hWnd, DWORD nMessage, DWORD_PTR wParam,
                                                           DWORD_PTR lParam, BSTR bstrGuidCmdGroup, DWORD nCmdID,
                                                           HRESULT* dwRetVal) = 0;
    // By COM convention a string returned here belongs to the caller, who frees it.
    virtual HRESULT STDMETHODCALLTYPE GetOptionKeyPath(BSTR* pbstrKey, DWORD dw) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDropTarget(IUnknown* pDropTarget, IUnknown** ppDropTarget) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** ppDispatch) = 0;
    virtual HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD dwTranslate, BSTR bstrURLIn, BSTR* pbstrURLOut) = 0;
    virtual HRESULT STDMETHODCALLTYPE FilterDataObject(IUnknown* pDO, IUnknown** ppDORet) = 0;
};

// {425B5AF0-65F1-11d1-9611-0000F81E0D0D}
#ifdef _MSC_VER
struct __declspec(uuid("425B5AF0-65F1-11d1-9611-0000F81E0D0D")) IDocHostUIHandlerDispatch;
#else
// Gives __uuidof its value on compilers without __declspec(uuid); templates such as ComPtr::As
// depend on it. It stays at global scope, like the interface it names.
__CRT_UUID_DECL(IDocHostUIHandlerDispatch, 0x425B5AF0, 0x65F1, 0x11d1, 0x96, 0x11, 0x00, 0x00, 0xF8, 0x1E, 0x0D, 0x0D)
#endif
