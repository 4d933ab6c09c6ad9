// The urlmon calls the launcher makes itself, loaded when first used rather than
// at process start. Where urlmon cannot load, they fail with
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND).
#pragma once

#include <windows.h>
#include <urlmon.h>

#include <string>

namespace win {

HRESULT CoInternetSetFeatureEnabled(INTERNETFEATURELIST feature, DWORD flags, BOOL enable);

// The host of `address` as urlmon's own parser (CreateUri, the browser's reading)
// gives it, and whether the scheme is https. Any failure is a failed HRESULT and
// leaves `host` empty.
HRESULT UriHost(const std::wstring& address, std::wstring& host, bool& secure);

}  // namespace win
