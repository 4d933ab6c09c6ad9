// The one urlmon call the launcher makes itself, loaded when the first browser is
// made rather than at process start. Where urlmon cannot load, it fails with
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND).
#pragma once

#include <windows.h>
#include <urlmon.h>

namespace win {

HRESULT CoInternetSetFeatureEnabled(INTERNETFEATURELIST feature, DWORD flags, BOOL enable);

}  // namespace win
