// The IP Helper (iphlpapi.dll), loaded when the fingerprint first asks for the
// network adapters. Where it cannot load, the call returns ERROR_MOD_NOT_FOUND.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

namespace win {

DWORD GetAdaptersInfo(IP_ADAPTER_INFO* adapters, ULONG* size);

}  // namespace win
