/*
 * Builds document objects from parsed pages, answers a host's questions about them, and holds back
 * their release until a later message. Load fills the elements, links and title that the getters
 * hand out, adding a reference to each object they return. A control drops a document through
 * ReleaseLater, which parks it, and ReleaseOrphans lets the parked ones go. The last release of a
 * document ends in Final, where its UI handler is released or abandoned.
 */
#include "Document.h"

namespace standin {

CDocument::CDocument(const std::wstring& url, const ParsedPage& page, HWND host)
    : Counted("IHTMLDocument2 (document)"), m_host(host) {
    Load(url, page);
}

void CDocument::Load(const std::wstring& url, const ParsedPage& page) {
    m_url = url;
    m_title = page.title;
    // A document can be loaded again, and the loop below takes the first body only while m_body is
    // empty, so the last page's body has to go first.
    m_body.reset();
    m_links.clear();
    m_blankLinks.clear();
    std::vector<Ref<CElement>> all;
    for (const ParsedElement& e : page.elements) {
        Ref<CElement> el(new CElement(e, url));
        if (e.tag == L"body" && !m_body) m_body = el;
        all.push_back(el);
    }
    m_all = Ref<CCollection>(new CCollection(std::move(all)));
    m_window = Ref<CWindow>(new CWindow());
    m_inputs = 0;
    for (const ParsedElement& e : page.elements) m_inputs += e.tag == L"input";
    for (const auto& link : page.links) m_links.emplace_back(Resolve(url, link.first), link.second);
    for (const std::wstring& href : page.blankLinks) m_blankLinks.push_back(Resolve(url, href));
}

// Load stored these links resolved against the page's address, so `url` must be absolute and match
// exactly.
bool CDocument::OpensNewWindow(const std::wstring& url) const {
    for (const std::wstring& link : m_blankLinks)
        if (link == url) return true;
    return false;
}

HRESULT CDocument::QueryInterface(REFIID riid, void** ppv) {
    IUnknown* face = nullptr;
    // Both base interfaces derive from IUnknown. IUnknown is answered through one fixed face,
    // because COM compares those pointers to tell objects apart.
    if (IsOneOf(riid, {IID_IUnknown, IID_IDispatch, IID_IHTMLDocument, IID_IHTMLDocument2}))
        face = static_cast<IHTMLDocument2*>(this);
    else if (IsEqualIID(riid, __uuidof(ICustomDoc)))
        face = static_cast<ICustomDoc*>(this);
    return Answer(ppv, face);
}

HRESULT CDocument::get_all(IHTMLElementCollection** p) {
    *p = m_all.get();
    (*p)->AddRef();
    return S_OK;
}

HRESULT CDocument::get_body(IHTMLElement** p) {
    *p = m_body ? static_cast<IHTMLElement*>(m_body.get()) : nullptr;
    if (*p) (*p)->AddRef();
    return S_OK;
}

HRESULT CDocument::get_parentWindow(IHTMLWindow2** p) {
    *p = m_window.get();
    (*p)->AddRef();
    return S_OK;
}

HRESULT CDocument::get_title(BSTR* p) { return GiveBstr(p, m_title); }

HRESULT CDocument::get_URL(BSTR* p) { return GiveBstr(p, m_url); }

HRESULT CDocument::SetUIHandler(IDocHostUIHandler* handler) {
    m_handler.reset();
    m_handler = Ref<IDocHostUIHandler>::Share(handler);
    Note(std::string(handler ? "uihandler set " : "uihandler cleared ") + Utf8(m_url));
    return S_OK;
}

void CDocument::AskHostInfo() {
    if (!m_handler) return;
    DOCHOSTUIINFO info = {};
    info.cbSize = sizeof(info);
    if (SUCCEEDED(m_handler->GetHostInfo(&info))) Note("hostinfo doc " + Hex(info.dwFlags));
}

void CDocument::Final() {
    if (m_handler) {
        if (m_host && !::IsWindow(m_host)) {
            // The call would land in a host that has gone: record it instead.
            Fault("document " + Utf8(m_url) + " released its UI handler after the host had gone");
            m_handler.abandon();
        } else {
            m_handler.reset();
        }
    }
    // The memory of a counted object stays after its last release and no destructor runs, so what
    // it holds has to be let go here.
    m_all.reset();
    m_body.reset();
    m_window.reset();
}

Ref<CDocument> MakeDocument(const std::wstring& url, const std::wstring& html, HWND host) {
    return Ref<CDocument>(new CDocument(url, ParseHtml(html), host));
}

HWND g_orphanWnd = nullptr;

namespace {
std::vector<Ref<CDocument>> g_orphans;
}  // namespace

void ReleaseLater(Ref<CDocument>& doc) {
    if (!doc) return;
    // The parked copy adds its reference before the caller's goes: a sole reference counts 1, 2,
    // then 1, so Final cannot run here.
    g_orphans.push_back(doc);
    doc.reset();
    if (g_orphanWnd) ::PostMessageW(g_orphanWnd, WM_RELEASE_ORPHANS, 0, 0);
}

void ReleaseOrphans() {
    std::vector<Ref<CDocument>> orphans;
    // Releasing a document can call into the host. With the list swapped out first, a document
    // parked meanwhile lands in the emptied g_orphans.
    orphans.swap(g_orphans);
}

HRESULT CFrame::QueryInterface(REFIID riid, void** ppv) {
    bool mine = IsOneOf(riid, {IID_IUnknown, IID_IDispatch, IID_IWebBrowser, IID_IWebBrowserApp, IID_IWebBrowser2});
    return Answer(ppv, mine ? static_cast<IWebBrowser2*>(this) : nullptr);
}

HRESULT CFrame::get_Document(IDispatch** p) {
    *p = m_doc ? static_cast<IHTMLDocument2*>(m_doc.get()) : nullptr;
    if (*p) (*p)->AddRef();
    return S_OK;
}

HRESULT CFrame::get_LocationURL(BSTR* p) { return GiveBstr(p, m_url); }

}  // namespace standin
