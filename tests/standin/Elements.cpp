#include "Elements.h"

namespace standin {

HRESULT CElement::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IHTMLElement))
        *ppv = static_cast<IHTMLElement*>(this);
    else if (IsEqualIID(riid, IID_IHTMLInputElement) && m_e.tag == L"input")
        *ppv = static_cast<IHTMLInputElement*>(this);
    else if (IsEqualIID(riid, IID_IHTMLBodyElement) && m_e.tag == L"body")
        *ppv = static_cast<IHTMLBodyElement*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT CElement::get_tagName(BSTR* p) {
    *p = Bstr(m_e.tag);
    return S_OK;
}

HRESULT CElement::get_type(BSTR* p) {
    *p = Bstr(m_e.type);
    return S_OK;
}

HRESULT CElement::get_name(BSTR* p) {
    *p = Bstr(m_e.name);
    return S_OK;
}

HRESULT CElement::get_value(BSTR* p) {
    *p = m_e.hasValue ? Bstr(m_e.value) : nullptr;
    return S_OK;
}

HRESULT CElement::put_scroll(BSTR v) {
    m_scroll = v ? v : L"";
    Note("scroll " + Utf8(m_scroll) + " " + Utf8(m_docUrl));
    return S_OK;
}

HRESULT CElement::get_scroll(BSTR* p) {
    *p = Bstr(m_scroll);
    return S_OK;
}

HRESULT CCollection::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&
        !IsEqualIID(riid, IID_IHTMLElementCollection))
        return E_NOINTERFACE;
    *ppv = static_cast<IHTMLElementCollection*>(this);
    AddRef();
    return S_OK;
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
    if (FAILED(::VariantChangeType(&index, &name, 0, VT_I4))) return S_OK;  // names are not looked up
    if (index.lVal >= 0 && static_cast<size_t>(index.lVal) < m_items.size()) {
        *pdisp = static_cast<IHTMLElement*>(m_items[index.lVal].get());
        (*pdisp)->AddRef();
    }
    return S_OK;
}

HRESULT CWindow::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&
        !IsEqualIID(riid, IID_IHTMLFramesCollection2) && !IsEqualIID(riid, IID_IHTMLWindow2))
        return E_NOINTERFACE;
    *ppv = static_cast<IHTMLWindow2*>(this);
    AddRef();
    return S_OK;
}

HRESULT CWindow::focus() {
    Note("focus");
    return S_OK;
}

}  // namespace standin
