// RAII owners for the handle kinds the launcher opens. One type per kind; none can
// be copied, so a handle has exactly one owner and is closed on every path.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <optional>
#include <utility>

#include "win/Cng.h"
#include "win/Ole32.h"
#include "win/WinInet.h"

namespace win {

// Traits supplies the handle type, the empty value, the validity test and the closing call, so the
// ownership logic is written once. Kinds that share the C type HANDLE still become distinct C++
// types and cannot be closed with the wrong function.
template <class Traits>
class ScopedHandle {
public:
    using Type = typename Traits::Type;

    ScopedHandle() = default;
    explicit ScopedHandle(Type h) : m_h(h) {}
    ~ScopedHandle() { Reset(); }

    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle(ScopedHandle&& other) noexcept : m_h(other.Release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        // Release empties the source before Reset closes the handle held here, so at no point do
        // two owners hold the same handle.
        if (this != &other) Reset(other.Release());
        return *this;
    }

    Type Get() const { return m_h; }
    bool Valid() const { return Traits::IsValid(m_h); }
    explicit operator bool() const { return Valid(); }

    // For APIs that return the handle through an out-parameter.
    Type* Receive() {
        // The API overwrites m_h, so a handle still held would leak if it were not closed first.
        // It is gone even if the API then fails.
        Reset();
        return &m_h;
    }
    Type Release() {
        Type h = m_h;
        // Nothing is closed here; the caller must now close the handle or give it to another
        // owner.
        m_h = Traits::Empty();
        return h;
    }
    void Reset(Type h = Traits::Empty()) {
        // The old handle is closed before the new one is stored, so do not pass the handle already
        // held: it would be kept after being closed.
        if (Traits::IsValid(m_h)) Traits::Close(m_h);
        m_h = h;
    }

private:
    Type m_h = Traits::Empty();
};

struct KernelHandleTraits {
    using Type = HANDLE;
    static Type Empty() { return nullptr; }
    // Some kernel calls report failure with null and CreateFile with INVALID_HANDLE_VALUE, so both
    // count as no handle. The GetCurrentProcess pseudo-handle has the latter value too, and so is
    // never closed.
    static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) { ::CloseHandle(h); }
};

struct RegKeyTraits {
    using Type = HKEY;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { ::RegCloseKey(h); }
};

struct InetHandleTraits {
    using Type = HINTERNET;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { inet::InternetCloseHandle(h); }
};

// Also a HANDLE, but one that only FindCloseUrlCache may close, hence its own traits.
struct UrlCacheFindTraits {
    using Type = HANDLE;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { inet::FindCloseUrlCache(h); }
};

struct FileFindTraits {
    using Type = HANDLE;
    // FindFirstFile fails with INVALID_HANDLE_VALUE, so the empty state equals its failure result.
    // FindClose, not CloseHandle, ends the search.
    static Type Empty() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) { ::FindClose(h); }
};

// For contexts made with CreateCompatibleDC or CreateDC; one from GetDC needs ReleaseDC instead.
struct MemoryDcTraits {
    using Type = HDC;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { ::DeleteDC(h); }
};

// DestroyMenu also destroys submenus, and a window destroys the menu assigned to it, so call
// Release once a menu has been attached to a window or to another menu.
struct MenuTraits {
    using Type = HMENU;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { ::DestroyMenu(h); }
};

struct CngAlgorithmTraits {
    using Type = BCRYPT_ALG_HANDLE;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { cng::CloseAlgorithmProvider(h, 0); }
};

struct CngKeyTraits {
    using Type = BCRYPT_KEY_HANDLE;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { cng::DestroyKey(h); }
};

struct CngHashTraits {
    using Type = BCRYPT_HASH_HANDLE;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { cng::DestroyHash(h); }
};

// T is the pointer type itself, for example LPWSTR, and not the type it points to.
template <class T>
struct LocalMemoryTraits {
    using Type = T;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { ::LocalFree(h); }
};

// DeleteObject fails while the object is selected into a device context. Declare a ScopedSelect
// after the object's owner, so that it is destroyed first and deselects the object.
template <class T>
struct GdiObjectTraits {
    using Type = T;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { ::DeleteObject(h); }
};

using KernelHandle = ScopedHandle<KernelHandleTraits>;
using RegKey = ScopedHandle<RegKeyTraits>;
using InetHandle = ScopedHandle<InetHandleTraits>;
using UrlCacheFind = ScopedHandle<UrlCacheFindTraits>;
using FileFind = ScopedHandle<FileFindTraits>;
using MemoryDc = ScopedHandle<MemoryDcTraits>;
using Menu = ScopedHandle<MenuTraits>;
using CngAlgorithm = ScopedHandle<CngAlgorithmTraits>;
using CngKey = ScopedHandle<CngKeyTraits>;
using CngHash = ScopedHandle<CngHashTraits>;
// What the system allocates with LocalAlloc and hands back, typed as the call returns it.
template <class T>
using LocalMemory = ScopedHandle<LocalMemoryTraits<T>>;
template <class T>
using GdiObject = ScopedHandle<GdiObjectTraits<T>>;
using Bitmap = GdiObject<HBITMAP>;
using Font = GdiObject<HFONT>;

// Selects an object into a device context for the lifetime of the scope.
class ScopedSelect {
public:
    ScopedSelect(HDC dc, HGDIOBJ obj) : m_dc(dc), m_old(::SelectObject(dc, obj)) {}
    ~ScopedSelect() {
        // SelectObject reports failure as null, or as HGDI_ERROR for regions; in both cases
        // nothing was replaced and there is nothing to put back. The context must still exist at
        // this point.
        if (m_old && m_old != HGDI_ERROR) ::SelectObject(m_dc, m_old);
    }
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_old;
};

// Owning COM interface pointer.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    // Takes over a reference the caller already owns.
    static ComPtr Adopt(T* p) {
        // No AddRef is made, so the caller must not release the reference afterwards.
        ComPtr c;
        c.m_p = p;
        return c;
    }
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ComPtr& operator=(ComPtr&& o) noexcept {
        if (this != &o) {
            Reset();
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    T** Receive() {
        // Releases the interface held before the callee overwrites the pointer, which would
        // otherwise leak its reference.
        Reset();
        return &m_p;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
    T* Detach() {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    void Reset() {
        if (m_p) {
            T* p = m_p;
            // Cleared before Release, because the final Release can run code that comes back to
            // this ComPtr; it then finds null and does not release twice.
            m_p = nullptr;
            p->Release();
        }
    }
    template <class U>
    HRESULT As(ComPtr<U>& out) const {
        // A null source returns before out is touched. Otherwise out drops what it held and, on
        // success, owns the reference QueryInterface added.
        if (!m_p) return E_POINTER;
        return m_p->QueryInterface(__uuidof(U), out.ReceiveVoid());
    }

private:
    T* m_p = nullptr;
};

// COM and OLE initialisation for a scope. S_FALSE ("already initialised") is a
// success and needs the matching uninitialise too, so test with SUCCEEDED.
class ScopedCom {
public:
    ScopedCom() : m_hr(ole32::CoInitialize()) {}
    ~ScopedCom() {
        if (SUCCEEDED(m_hr)) ole32::CoUninitialize();
    }
    ScopedCom(const ScopedCom&) = delete;
    ScopedCom& operator=(const ScopedCom&) = delete;
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};

class ScopedOle {
public:
    ScopedOle() : m_hr(ole32::OleInitialize()) {}
    ~ScopedOle() {
        if (SUCCEEDED(m_hr)) ole32::OleUninitialize();
    }
    ScopedOle(const ScopedOle&) = delete;
    ScopedOle& operator=(const ScopedOle&) = delete;
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};

// COM, then OLE, for this thread from the first Start() to the end of the scope,
// where OLE ends first: a scope can open before anything needs COM, and COM's DLLs
// load only when it is started.
class LateComScope {
public:
    LateComScope() = default;
    LateComScope(const LateComScope&) = delete;
    LateComScope& operator=(const LateComScope&) = delete;
    ~LateComScope() {
        m_ole.reset();
        m_com.reset();
    }
    // The first call's result, COM's failure before OLE's; later calls repeat it.
    HRESULT Start() {
        if (!m_com) {
            m_com.emplace();
            if (SUCCEEDED(m_com->Result())) m_ole.emplace();
        }
        if (FAILED(m_com->Result())) return m_com->Result();
        return m_ole->Result();
    }
    bool Started() const { return m_com.has_value(); }

private:
    std::optional<ScopedCom> m_com;
    std::optional<ScopedOle> m_ole;
};

}  // namespace win
