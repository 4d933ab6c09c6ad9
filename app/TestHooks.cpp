#include "app/TestHooks.h"

#include <windows.h>

#include <string>

#include "build_config.h"
#include "win/Handles.h"

#if TARNLET_TEST_HOOKS
namespace {

// The switch's value, or an empty string without one (or with one too long).
std::wstring Switch(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    return std::wstring(value, length);
}

}  // namespace
#endif

void WaitForTestSaveGate() {
#if TARNLET_TEST_HOOKS
    const std::wstring name = Switch(L"TARNLET_TEST_SAVE_GATE");
    if (name.empty()) return;
    win::KernelHandle gate(::OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
    if (gate) ::WaitForSingleObject(gate.Get(), 20000);
#endif
}

void FaultIfAskedAt(const wchar_t* where) {
#if TARNLET_TEST_HOOKS
    if (Switch(L"TARNLET_TEST_FAULT") != where) return;
    // A write through a pointer the compiler cannot see is null.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
#else
    (void)where;
#endif
}
