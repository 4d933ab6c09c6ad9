// System DLLs that the first window does not need, loaded from the system folder
// when first used instead of at process start. A DLL or an entry point that is
// missing gives null: each typed entry point built on it then fails the way its
// call fails, with a "not found" result, and nothing crashes.
#pragma once

#include <windows.h>

namespace win {

class SystemDll {
public:
    explicit SystemDll(const wchar_t* name) noexcept : m_name(name) {}
    SystemDll(const SystemDll&) = delete;
    SystemDll& operator=(const SystemDll&) = delete;

    // The entry point, or null when the DLL cannot be loaded or lacks it.
    FARPROC Find(const char* function) noexcept;

    template <class F>
    F Entry(const char* function) noexcept {
        return reinterpret_cast<F>(reinterpret_cast<void*>(Find(function)));
    }

private:
    HMODULE Module() noexcept;

    const wchar_t* m_name;
    // Loaded at most once and never freed: the entry points stay valid for the
    // process. Two threads that race both load it; the loader counts the second.
    HMODULE volatile m_module = nullptr;
    LONG volatile m_failed = 0;
};

}  // namespace win
