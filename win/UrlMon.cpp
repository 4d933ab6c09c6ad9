/*
 * Passes the feature switch on to urlmon through a pointer resolved on the first call and reused
 * afterwards, null included.
 */
#include "win/UrlMon.h"

#include "win/SystemDll.h"

namespace win {

HRESULT CoInternetSetFeatureEnabled(INTERNETFEATURELIST feature, DWORD flags, BOOL enable) {
    using Fn = HRESULT(WINAPI*)(INTERNETFEATURELIST, DWORD, BOOL);
    static SystemDll dll(L"urlmon.dll");
    static const Fn fn = dll.Entry<Fn>("CoInternetSetFeatureEnabled");
    return fn ? fn(feature, flags, enable) : HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
}

}  // namespace win
