#include "win/UrlMon.h"

#include "win/ComTypes.h"
#include "win/Handles.h"
#include "win/SystemDll.h"

namespace win {

namespace {

SystemDll& UrlMon() {
    static SystemDll dll(L"urlmon.dll");
    return dll;
}

}  // namespace

HRESULT CoInternetSetFeatureEnabled(INTERNETFEATURELIST feature, DWORD flags, BOOL enable) {
    using Fn = HRESULT(WINAPI*)(INTERNETFEATURELIST, DWORD, BOOL);
    static const Fn fn = UrlMon().Entry<Fn>("CoInternetSetFeatureEnabled");
    return fn ? fn(feature, flags, enable) : HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
}

HRESULT UriHost(const std::wstring& address, std::wstring& host, bool& secure) {
    host.clear();
    secure = false;
    using Fn = HRESULT(WINAPI*)(LPCWSTR, DWORD, DWORD_PTR, IUri**);
    static const Fn fn = UrlMon().Entry<Fn>("CreateUri");
    if (!fn) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    // A NUL would end the text urlmon reads before the end of the address.
    if (address.find(L'\0') != std::wstring::npos) return E_INVALIDARG;
    ComPtr<IUri> uri;
    HRESULT hr = fn(address.c_str(), Uri_CREATE_CANONICALIZE, 0, uri.Receive());
    if (FAILED(hr)) return hr;
    if (!uri) return E_FAIL;
    Bstr scheme, text;
    hr = uri->GetSchemeName(scheme.Receive());
    if (FAILED(hr)) return hr;
    hr = uri->GetHost(text.Receive());
    if (FAILED(hr)) return hr;
    host = text.Text();
    const std::wstring name = scheme.Text();
    secure = name.size() == 5 && ::CompareStringOrdinal(name.c_str(), 5, L"https", 5, TRUE) == CSTR_EQUAL;
    return S_OK;
}

}  // namespace win
