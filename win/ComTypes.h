// Owners for the COM value kinds the launcher passes to and takes from the browser
// control: a BSTR and a VARIANT. Neither can be copied, so each value is freed once.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

#include "win/OleAut.h"

namespace win {

class Bstr {
public:
    Bstr() = default;
    // Null when the copy cannot be made; a null text gives a null string.
    explicit Bstr(const wchar_t* text) : m_b(text ? oleaut::AllocString(text) : nullptr) {}
    explicit Bstr(const std::wstring& text)
        : m_b(oleaut::AllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~Bstr() { Reset(); }

    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : m_b(other.Detach()) {}
    Bstr& operator=(Bstr&& other) noexcept {
        if (this != &other) Reset(other.Detach());
        return *this;
    }

    BSTR Get() const { return m_b; }
    explicit operator bool() const { return m_b != nullptr; }
    // Counted, not scanned: a BSTR may hold embedded nulls, and null is the empty string.
    UINT Length() const { return oleaut::StringLen(m_b); }
    std::wstring Text() const { return m_b ? std::wstring(m_b, oleaut::StringLen(m_b)) : std::wstring(); }

    // For calls that return a string through an out-parameter; the one held goes first.
    BSTR* Receive() {
        Reset();
        return &m_b;
    }
    BSTR Detach() {
        BSTR b = m_b;
        m_b = nullptr;
        return b;
    }
    void Reset(BSTR b = nullptr) {
        if (m_b && m_b != b) oleaut::FreeString(m_b);
        m_b = b;
    }

private:
    BSTR m_b = nullptr;
};

class Variant {
public:
    Variant() { oleaut::VariantInit(&m_v); }
    explicit Variant(LONG value) : Variant() {
        m_v.vt = VT_I4;
        m_v.lVal = value;
    }
    // Takes the string over; an empty Bstr gives a VT_BSTR holding null.
    explicit Variant(Bstr text) : Variant() {
        m_v.vt = VT_BSTR;
        m_v.bstrVal = text.Detach();
    }
    ~Variant() { oleaut::VariantClear(&m_v); }

    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    Variant(Variant&& other) noexcept : m_v(other.Detach()) {}
    Variant& operator=(Variant&& other) noexcept {
        if (this != &other) {
            oleaut::VariantClear(&m_v);
            m_v = other.Detach();
        }
        return *this;
    }

    VARIANT* Get() { return &m_v; }
    const VARIANT* Get() const { return &m_v; }

    // For calls that fill a VARIANT; the value held is cleared first.
    VARIANT* Receive() {
        Clear();
        return &m_v;
    }
    // Hands the value over whole (for an out-parameter of our own) and keeps VT_EMPTY.
    VARIANT Detach() {
        VARIANT v = m_v;
        oleaut::VariantInit(&m_v);
        return v;
    }
    void Clear() { oleaut::VariantClear(&m_v); }

private:
    VARIANT m_v;
};

}  // namespace win
