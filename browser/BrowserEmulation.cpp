#include "browser/BrowserEmulation.h"

#include <windows.h>

#include <string>

#include "win/Handles.h"

namespace {
const wchar_t kFeatureKey[] =
    L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
const DWORD kEdgeMode = 11001;

bool Ensure() {
    wchar_t path[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    std::wstring name(path, n);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    win::RegKey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kFeatureKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                          key.Receive(), nullptr) != ERROR_SUCCESS)
        return false;
    LONG r = ::RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_SUCCESS) return true;  // the user's or an installer's choice stays
    if (r != ERROR_FILE_NOT_FOUND) return false;
    return ::RegSetValueExW(key.Get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kEdgeMode),
                            sizeof(kEdgeMode)) == ERROR_SUCCESS;
}
}  // namespace

bool EnsureBrowserEmulation() {
    static const bool s_done = Ensure();
    return s_done;
}
