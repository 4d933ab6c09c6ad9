// The documents a control shows, the subframes that hold their own, and the late
// release of documents a control has let go of.
#pragma once

#include <mshtmhst.h>

#include <string>
#include <utility>
#include <vector>

#include "Counted.h"
#include "Elements.h"
#include "PageModel.h"
#include "standin_stubs.h"

namespace standin {

constexpr wchar_t kBlankHtml[] = L"<html><body></body></html>";

class CDocument : public Counted, public Stub_IHTMLDocument2, public ICustomDoc {
public:
    CDocument(const std::wstring& url, const ParsedPage& page, HWND host);
    // The next page in this same object, as IE keeps one document per control; the
    // UI handler set on it stays.
    void Load(const std::wstring& url, const ParsedPage& page);
    STANDIN_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE get_all(IHTMLElementCollection** p) override;
    HRESULT STDMETHODCALLTYPE get_body(IHTMLElement** p) override;
    HRESULT STDMETHODCALLTYPE get_parentWindow(IHTMLWindow2** p) override;
    HRESULT STDMETHODCALLTYPE get_title(BSTR* p) override;
    HRESULT STDMETHODCALLTYPE get_URL(BSTR* p) override;
    // ICustomDoc: the document holds the handler until it is withdrawn or the
    // document goes, which can be long after its control (MSHTML lets go later).
    HRESULT STDMETHODCALLTYPE SetUIHandler(IDocHostUIHandler* handler) override;
    // The host flags the document asks for once it is in place: of its own
    // handler when the host installed one.
    void AskHostInfo();
    void Final() override;

    IDocHostUIHandler* Handler() const { return m_handler.get(); }
    const std::wstring& Title() const { return m_title; }
    int Inputs() const { return m_inputs; }
    const std::vector<std::pair<std::wstring, std::wstring>>& Links() const { return m_links; }
    // Whether `url` is one of the page's links that open in a new window.
    bool OpensNewWindow(const std::wstring& url) const;

private:
    std::wstring m_url, m_title;
    Ref<CCollection> m_all;
    Ref<CElement> m_body;
    Ref<CWindow> m_window;
    Ref<IDocHostUIHandler> m_handler;
    HWND m_host;
    int m_inputs = 0;
    std::vector<std::pair<std::wstring, std::wstring>> m_links;
    std::vector<std::wstring> m_blankLinks;
};

Ref<CDocument> MakeDocument(const std::wstring& url, const std::wstring& html, HWND host);

// Documents a control has let go of are released from a later message, as MSHTML
// does, so a host that tears down without withdrawing its handler is caught.
constexpr UINT WM_RELEASE_ORPHANS = WM_APP + 78;
extern HWND g_orphanWnd;
void ReleaseLater(Ref<CDocument>& doc);
void ReleaseOrphans();

// A subframe: its own pDisp with its own document.
class CFrame : public Counted, public Stub_IWebBrowser2 {
public:
    CFrame() : Counted("IWebBrowser2 (frame)") {}
    STANDIN_REFCOUNT
    void Final() override { m_doc.reset(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE get_Document(IDispatch** p) override;
    HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR* p) override;
    std::wstring m_url;
    Ref<CDocument> m_doc;
};

}  // namespace standin
