// The oleaut32 calls the launcher makes itself, for the strings and values it trades
// with the browser control: oleaut32 loads when the first is made, after the login
// window exists, rather than at process start. Where it cannot load, no string can
// be made (null, as when memory runs out), and there is none to measure or free.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace win::oleaut {

BSTR AllocString(const wchar_t* text);
BSTR AllocStringLen(const wchar_t* text, UINT length);
void FreeString(BSTR text);
UINT StringLen(BSTR text);
void VariantInit(VARIANT* value);
HRESULT VariantClear(VARIANT* value);

}  // namespace win::oleaut
