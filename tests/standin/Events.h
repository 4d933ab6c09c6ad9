// Events: the control's one connection point for DWebBrowserEvents2, and the
// events fired through it with their arguments in the forms IE uses.
#pragma once

#include <exdisp.h>

#include <string>
#include <utility>
#include <vector>

#include "Counted.h"
#include "standin_stubs.h"

namespace standin {

class CEventPoint : public Counted, public Stub_IConnectionPoint {
public:
    explicit CEventPoint(IConnectionPointContainer* owner) : Counted("IConnectionPoint (events)"), m_owner(owner) {}
    STANDIN_REFCOUNT
    void Final() override { m_sinks.clear(); }
    bool HasSinks() const { return !m_sinks.empty(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) override;
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** pp) override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
    // Calls every sink; `args` in declared order.
    void Fire(DISPID id, std::vector<VARIANTARG> args);
    void Detach() {
        m_owner = nullptr;
        m_sinks.clear();
    }

    // BeforeNavigate2; true when the host cancelled.
    bool FireBeforeNavigate(IDispatch* frame, const std::wstring& url);
    // NavigateComplete2 or DocumentComplete.
    void FireUrlEvent(DISPID id, IDispatch* frame, const std::wstring& url);
    // NavigateError; true when the host cancelled the error page.
    bool FireNavigateError(IDispatch* frame, const std::wstring& url, LONG status);
    void FireTitle(const std::wstring& title);
    // NewWindow2 and NewWindow3; true when the host cancelled. A window the host
    // gives for the page comes back in `given`, with a reference for the caller.
    bool FireNewWindow2(IDispatch** given);
    bool FireNewWindow3(IDispatch** given, LONG flags, const std::wstring& context, const std::wstring& url);
    // WindowClosing for the page's own window; true when the host cancelled.
    bool FireWindowClosing();

private:
    IConnectionPointContainer* m_owner;
    DWORD m_next = 0;
    std::vector<std::pair<DWORD, Ref<IDispatch>>> m_sinks;
};

}  // namespace standin
