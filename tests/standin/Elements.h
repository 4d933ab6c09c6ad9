// A document's parts: its elements, the collection of all of them, and its window.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Counted.h"
#include "PageModel.h"
#include "standin_stubs.h"

namespace standin {

// Three interfaces on one object, each bringing its own IUnknown base, which is why QueryInterface
// always answers IUnknown through IHTMLElement. The element copies its parsed data and the
// address, so it stays usable when a host keeps it longer than the document.
class CElement : public Counted,
                 public Stub_IHTMLElement,
                 public Stub_IHTMLInputElement,
                 public Stub_IHTMLBodyElement {
public:
    CElement(const ParsedElement& e, const std::wstring& docUrl)
        : Counted("IHTMLElement (element)"), m_e(e), m_docUrl(docUrl) {}
    // This one pair overrides AddRef and Release of all three bases, so they share a single count.
    STANDIN_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE get_tagName(BSTR* p) override;
    HRESULT STDMETHODCALLTYPE get_type(BSTR* p) override;
    HRESULT STDMETHODCALLTYPE get_name(BSTR* p) override;
    HRESULT STDMETHODCALLTYPE get_value(BSTR* p) override;
    HRESULT STDMETHODCALLTYPE put_scroll(BSTR v) override;
    HRESULT STDMETHODCALLTYPE get_scroll(BSTR* p) override;

private:
    ParsedElement m_e;
    std::wstring m_docUrl;
    std::wstring m_scroll = L"auto";
};

// Holds a reference on each element until its own last release. Final has to clear the list,
// because that release does not run the destructor.
class CCollection : public Counted, public Stub_IHTMLElementCollection {
public:
    explicit CCollection(std::vector<Ref<CElement>> items)
        : Counted("IHTMLElementCollection (all)"), m_items(std::move(items)) {}
    STANDIN_REFCOUNT
    void Final() override { m_items.clear(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE get_length(LONG* p) override;
    HRESULT STDMETHODCALLTYPE item(VARIANT name, VARIANT, IDispatch** pdisp) override;

private:
    // In page order, and without null entries, as item() calls AddRef on what it finds unchecked.
    std::vector<Ref<CElement>> m_items;
};

class CWindow : public Counted, public Stub_IHTMLWindow2 {
public:
    CWindow() : Counted("IHTMLWindow2 (window)") {}
    STANDIN_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE focus() override;
};

}  // namespace standin
