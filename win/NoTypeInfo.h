// IDispatch's type-information answers for the launcher's own dispatch faces, which
// have no type library: callers reach their methods by DISPID or through the vtable.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace win {

inline HRESULT NoTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

inline HRESULT NoTypeInfo(ITypeInfo** ppTInfo) {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
}

}  // namespace win
