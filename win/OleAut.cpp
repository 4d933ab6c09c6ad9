/*
 * Wraps the string and variant calls of oleaut32, each looked up on its first use and kept in a
 * function-local static. All share one DLL object, so a failed load is remembered for the whole
 * group.
 */
#include "win/OleAut.h"

#include "win/SystemDll.h"

namespace win::oleaut {

namespace {

SystemDll& Dll() {
    static SystemDll dll(L"oleaut32.dll");
    return dll;
}

}  // namespace

BSTR AllocString(const wchar_t* text) {
    using Fn = BSTR(WINAPI*)(const OLECHAR*);
    static const Fn fn = Dll().Entry<Fn>("SysAllocString");
    return fn ? fn(text) : nullptr;
}

BSTR AllocStringLen(const wchar_t* text, UINT length) {
    using Fn = BSTR(WINAPI*)(const OLECHAR*, UINT);
    static const Fn fn = Dll().Entry<Fn>("SysAllocStringLen");
    return fn ? fn(text, length) : nullptr;
}

void FreeString(BSTR text) {
    using Fn = void(WINAPI*)(BSTR);
    static const Fn fn = Dll().Entry<Fn>("SysFreeString");
    if (fn) fn(text);
}

UINT StringLen(BSTR text) {
    using Fn = UINT(WINAPI*)(BSTR);
    static const Fn fn = Dll().Entry<Fn>("SysStringLen");
    return fn ? fn(text) : 0;
}

void VariantInit(VARIANT* value) {
    using Fn = void(WINAPI*)(VARIANTARG*);
    static const Fn fn = Dll().Entry<Fn>("VariantInit");
    if (fn) {
        fn(value);
    } else {
        // Only the type tag is set; the rest of the value stays as it was.
        value->vt = VT_EMPTY;
    }
}

HRESULT VariantClear(VARIANT* value) {
    using Fn = HRESULT(WINAPI*)(VARIANTARG*);
    static const Fn fn = Dll().Entry<Fn>("VariantClear");
    if (fn) return fn(value);
    // The value reads as empty afterwards even though the call reports failure.
    value->vt = VT_EMPTY;
    return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
}

}  // namespace win::oleaut
