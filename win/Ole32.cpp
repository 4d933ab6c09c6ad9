#include "win/Ole32.h"

#include "win/SystemDll.h"

namespace win::ole32 {

namespace {

SystemDll& Dll() {
    static SystemDll dll(L"ole32.dll");
    return dll;
}

const HRESULT kNotLoaded = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);

}  // namespace

HRESULT CoInitialize() {
    using Fn = HRESULT(WINAPI*)(LPVOID);
    static const Fn fn = Dll().Entry<Fn>("CoInitialize");
    return fn ? fn(nullptr) : kNotLoaded;
}

void CoUninitialize() {
    using Fn = void(WINAPI*)();
    static const Fn fn = Dll().Entry<Fn>("CoUninitialize");
    if (fn) fn();
}

HRESULT OleInitialize() {
    using Fn = HRESULT(WINAPI*)(LPVOID);
    static const Fn fn = Dll().Entry<Fn>("OleInitialize");
    return fn ? fn(nullptr) : kNotLoaded;
}

void OleUninitialize() {
    using Fn = void(WINAPI*)();
    static const Fn fn = Dll().Entry<Fn>("OleUninitialize");
    if (fn) fn();
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
    using Fn = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
    static const Fn fn = Dll().Entry<Fn>("CoCreateInstance");
    if (fn) return fn(clsid, outer, context, iid, object);
    if (object) *object = nullptr;
    return kNotLoaded;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    using Fn = HRESULT(WINAPI*)(LPCOLESTR, LPCLSID);
    static const Fn fn = Dll().Entry<Fn>("CLSIDFromString");
    return fn ? fn(text, clsid) : kNotLoaded;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    using Fn = HRESULT(WINAPI*)(LPCOLESTR, LPCLSID);
    static const Fn fn = Dll().Entry<Fn>("CLSIDFromProgID");
    return fn ? fn(progId, clsid) : kNotLoaded;
}

void* CoTaskMemAlloc(SIZE_T bytes) {
    using Fn = LPVOID(WINAPI*)(SIZE_T);
    static const Fn fn = Dll().Entry<Fn>("CoTaskMemAlloc");
    return fn ? fn(bytes) : nullptr;
}

void CoTaskMemFree(void* block) {
    using Fn = void(WINAPI*)(LPVOID);
    static const Fn fn = Dll().Entry<Fn>("CoTaskMemFree");
    if (fn) fn(block);
}

int StringFromGUID2(REFGUID guid, LPOLESTR text, int length) {
    using Fn = int(WINAPI*)(REFGUID, LPOLESTR, int);
    static const Fn fn = Dll().Entry<Fn>("StringFromGUID2");
    return fn ? fn(guid, text, length) : 0;
}

HRESULT CoCreateGuid(GUID* guid) {
    using Fn = HRESULT(WINAPI*)(GUID*);
    static const Fn fn = Dll().Entry<Fn>("CoCreateGuid");
    return fn ? fn(guid) : kNotLoaded;
}

}  // namespace win::ole32
