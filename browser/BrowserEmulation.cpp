/*
 * Names each registry value after the running executable's file name and queries it first, so that
 * a value someone else set is kept. EnsureBrowserEmulation goes through the same routine as the
 * other feature controls.
 */
#include "browser/BrowserEmulation.h"

#include <windows.h>

#include <string>

#include "win/Handles.h"

namespace {
const wchar_t kFeatureControlKey[] = L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\";
const DWORD kEdgeMode = 11001;
}  // namespace

bool EnsureUserFeatureValue(const wchar_t* feature, unsigned long value) {
    wchar_t path[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A return equal to MAX_PATH means the path was cut short, and its last part would not be this
    // program's name.
    if (n == 0 || n >= MAX_PATH) return false;
    std::wstring name(path, n);
    // Without a separator npos + 1 wraps to 0, which keeps the whole string.
    name = name.substr(name.find_last_of(L"\\/") + 1);
    const std::wstring subkey = std::wstring(kFeatureControlKey) + feature;
    win::RegKey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                          key.Receive(), nullptr) != ERROR_SUCCESS)
        return false;
    LONG r = ::RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_SUCCESS) return true;  // the user's or an installer's choice stays
    if (r != ERROR_FILE_NOT_FOUND) return false;
    const DWORD data = value;
    return ::RegSetValueExW(key.Get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                            sizeof(data)) == ERROR_SUCCESS;
}

bool EnsureBrowserEmulation() {
    // A failed first attempt is remembered as well, so later calls return false without trying
    // again.
    static const bool s_done = EnsureUserFeatureValue(L"FEATURE_BROWSER_EMULATION", kEdgeMode);
    return s_done;
}
