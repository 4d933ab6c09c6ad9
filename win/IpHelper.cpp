/*
 * Forwards the adapter query through a function pointer looked up once; a failed lookup is kept
 * too, never retried.
 */
#include "win/IpHelper.h"

#include "win/SystemDll.h"

namespace win {

DWORD GetAdaptersInfo(IP_ADAPTER_INFO* adapters, ULONG* size) {
    using Fn = DWORD(WINAPI*)(IP_ADAPTER_INFO*, ULONG*);
    static SystemDll dll(L"iphlpapi.dll");
    static const Fn fn = dll.Entry<Fn>("GetAdaptersInfo");
    return fn ? fn(adapters, size) : static_cast<DWORD>(ERROR_MOD_NOT_FOUND);
}

}  // namespace win
