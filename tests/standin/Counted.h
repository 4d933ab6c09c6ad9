// The reference counting every stand-in COM object shares, and a small owning pointer.
#pragma once

#include <windows.h>

#include <initializer_list>

#include "Journal.h"

namespace standin {

// Counts every stand-in object, so tests can see that nothing leaks. At its last
// release an object gives up what it holds (Final) but its memory stays, so that a
// later call through a stale pointer is caught instead of reading freed memory.
class Counted {
public:
    explicit Counted(const char* iface) : m_iface(iface) { ::InterlockedIncrement(&g_live); }
    virtual ~Counted() = default;
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

protected:
    // What the object lets go of at its last release.
    virtual void Final() {}
    ULONG DoAddRef() {
        if (m_dead) RefCountAbuse("AddRef", m_iface);
        return static_cast<ULONG>(::InterlockedIncrement(&m_ref));
    }
    ULONG DoRelease() {
        if (m_dead) RefCountAbuse("Release", m_iface);
        LONG n = ::InterlockedDecrement(&m_ref);
        if (n == 0) {
            m_dead = true;
            Final();
            ::InterlockedDecrement(&g_live);
        }
        return static_cast<ULONG>(n);
    }

private:
    LONG m_ref = 1;
    bool m_dead = false;
    const char* m_iface;
};

inline bool IsOneOf(REFIID riid, std::initializer_list<IID> iids) {
    for (const IID& iid : iids)
        if (IsEqualIID(riid, iid)) return true;
    return false;
}

// The end of every QueryInterface: the face asked for, or none, with one reference.
inline HRESULT Answer(void** ppv, IUnknown* face) {
    if (!ppv) return E_POINTER;
    *ppv = face;
    if (!face) return E_NOINTERFACE;
    face->AddRef();
    return S_OK;
}

// An object of the library's own for its whole life (the class factory, the COM
// spy): its references change nothing, and it answers IUnknown and interface I.
template <class I>
class Lifelong : public I {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        bool mine = IsOneOf(riid, {IID_IUnknown, __uuidof(I)});
        return Answer(ppv, mine ? static_cast<I*>(this) : nullptr);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

#define STANDIN_REFCOUNT                                                       \
    ULONG STDMETHODCALLTYPE AddRef() override { return DoAddRef(); }          \
    ULONG STDMETHODCALLTYPE Release() override { return DoRelease(); }

template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : m_p(p) {}  // adopts
    Ref(const Ref& o) : m_p(o.m_p) {
        if (m_p) m_p->AddRef();
    }
    Ref& operator=(const Ref& o) {
        if (o.m_p) o.m_p->AddRef();
        if (m_p) m_p->Release();
        m_p = o.m_p;
        return *this;
    }
    ~Ref() {
        if (m_p) m_p->Release();
    }
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void reset() {
        if (m_p) m_p->Release();
        m_p = nullptr;
    }
    // Forgets the pointer without releasing it.
    void abandon() { m_p = nullptr; }
    static Ref Share(T* p) {
        if (p) p->AddRef();
        return Ref(p);
    }

private:
    T* m_p = nullptr;
};

}  // namespace standin
