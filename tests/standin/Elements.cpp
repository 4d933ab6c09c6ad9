/*
 * Answers a host's questions about the parts of a page. An element returns what the parser found,
 * and its scroll setting is the one thing a host can change, which is journaled with the
 * document's address. The collection hands out elements by position, each with a reference for the
 * caller, and the window only records that it was given focus.
 */
#include "Elements.h"

namespace standin {

HRESULT CElement::QueryInterface(REFIID riid, void** ppv) {
    IUnknown* face = nullptr;
    // The input and body interfaces depend on the tag, so a host probing a div for
    // IHTMLInputElement gets E_NOINTERFACE. The comparison is exact and expects lower-case tags.
    if (IsOneOf(riid, {IID_IUnknown, IID_IDispatch, IID_IHTMLElement}))
        face = static_cast<IHTMLElement*>(this);
    else if (IsEqualIID(riid, IID_IHTMLInputElement) && m_e.tag == L"input")
        face = static_cast<IHTMLInputElement*>(this);
    else if (IsEqualIID(riid, IID_IHTMLBodyElement) && m_e.tag == L"body")
        face = static_cast<IHTMLBodyElement*>(this);
    return Answer(ppv, face);
}

HRESULT CElement::get_tagName(BSTR* p) { return GiveBstr(p, m_e.tag); }

HRESULT CElement::get_type(BSTR* p) { return GiveBstr(p, m_e.type); }

HRESULT CElement::get_name(BSTR* p) { return GiveBstr(p, m_e.name); }

// An element without a value gives S_OK and a null BSTR.
HRESULT CElement::get_value(BSTR* p) {
    *p = m_e.hasValue ? Bstr(m_e.value) : nullptr;
    return S_OK;
}

HRESULT CElement::put_scroll(BSTR v) {
    m_scroll = v ? v : L"";
    Note("scroll " + Utf8(m_scroll) + " " + Utf8(m_docUrl));
    return S_OK;
}

HRESULT CElement::get_scroll(BSTR* p) { return GiveBstr(p, m_scroll); }

HRESULT CCollection::QueryInterface(REFIID riid, void** ppv) {
    bool mine = IsOneOf(riid, {IID_IUnknown, IID_IDispatch, IID_IHTMLElementCollection});
    return Answer(ppv, mine ? static_cast<IHTMLElementCollection*>(this) : nullptr);
}

HRESULT CCollection::get_length(LONG* p) {
    *p = static_cast<LONG>(m_items.size());
    return S_OK;
}

HRESULT CCollection::item(VARIANT name, VARIANT, IDispatch** pdisp) {
    if (!pdisp) return E_POINTER;
    *pdisp = nullptr;
    VARIANT index;
    ::VariantInit(&index);
    // A numeric string converts too, so "2" means index 2, while a string such as "login" fails
    // and gives S_OK with null. An index out of range ends the same way: with three items, 3 and
    // -1 both give null.
    if (FAILED(::VariantChangeType(&index, &name, 0, VT_I4))) return S_OK;  // names are not looked up
    if (index.lVal >= 0 && static_cast<size_t>(index.lVal) < m_items.size()) {
        *pdisp = static_cast<IHTMLElement*>(m_items[index.lVal].get());
        (*pdisp)->AddRef();
    }
    return S_OK;
}

HRESULT CWindow::QueryInterface(REFIID riid, void** ppv) {
    bool mine = IsOneOf(riid, {IID_IUnknown, IID_IDispatch, IID_IHTMLFramesCollection2, IID_IHTMLWindow2});
    return Answer(ppv, mine ? static_cast<IHTMLWindow2*>(this) : nullptr);
}

HRESULT CWindow::focus() {
    Note("focus");
    return S_OK;
}

}  // namespace standin
