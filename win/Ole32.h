// The ole32 calls the launcher makes itself: COM and OLE start once the login window
// exists, so ole32 (with combase and rpcrt4) loads then rather than before it. Where
// ole32 cannot load, each fails as its call fails: a failed HRESULT with
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), no memory, no text.
#pragma once

#include <windows.h>
#include <objbase.h>

namespace win::ole32 {

HRESULT CoInitialize();
void CoUninitialize();
HRESULT OleInitialize();
void OleUninitialize();
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
void* CoTaskMemAlloc(SIZE_T bytes);
void CoTaskMemFree(void* block);
int StringFromGUID2(REFGUID guid, LPOLESTR text, int length);
HRESULT CoCreateGuid(GUID* guid);

}  // namespace win::ole32
