#include "win/SystemDll.h"

#include <string>

namespace win {

HMODULE SystemDll::Module() noexcept {
    HMODULE module = m_module;
    if (module || m_failed) return module;
    // By full path: a DLL of that name beside the exe or in the current folder
    // must not be the one loaded.
    wchar_t folder[MAX_PATH] = {};
    UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        ::InterlockedExchange(&m_failed, 1);
        return nullptr;
    }
    std::wstring path(folder, length);
    path += L'\\';
    path += m_name;
    module = ::LoadLibraryW(path.c_str());
    if (!module) {
        ::InterlockedExchange(&m_failed, 1);
        return nullptr;
    }
    m_module = module;
    return module;
}

FARPROC SystemDll::Find(const char* function) noexcept {
    HMODULE module = Module();
    return module ? ::GetProcAddress(module, function) : nullptr;
}

}  // namespace win
