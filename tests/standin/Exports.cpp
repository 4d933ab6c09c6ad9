// The library's exports: the COM entry points, and what a test asks of the
// stand-in through StandInLibrary (StandIn.h).
#include <windows.h>
#include <objbase.h>

#include <cwchar>
#include <string>

#include "ControlSite.h"
#include "Journal.h"
#include "Module.h"
#include "StandIn.h"

namespace standin {
namespace {

// Makes the controls a host asks for. It is not a Counted object, so it never shows in g_live and
// cannot hold up an unload.
class CFactory : public Lifelong<IClassFactory> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // From here on a refusal leaves the caller's pointer null.
        if (outer) return CLASS_E_NOAGGREGATION;
        if (g_failCreate) {
            Note("create refused");
            return CLASS_E_CLASSNOTAVAILABLE;
        }
        auto* control = new CControlSite();
        HRESULT hr = control->QueryInterface(riid, ppv);
        // Drops the creator's own reference. If the query succeeded, the caller's reference is the
        // one that remains; if the interface was refused, this release ends the control.
        control->Release();
        return hr;
    }
    // Locks are accepted but not counted: DllCanUnloadNow goes by g_live alone.
    HRESULT STDMETHODCALLTYPE LockServer(WINBOOL) override { return S_OK; }
};

CFactory g_factory;

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        // Note and Fault enter the journal lock, so it has to be set up at attach, before a host
        // can call an export.
        g_module = instance;
        ::InitializeCriticalSection(&g_journalLock);
        ::DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        // Read once, so that the journal line and the fault give the same number.
        LONG live = g_live;
        Note("process detach alive " + std::to_string(live));
        if (live) Fault(std::to_string(live) + " objects alive when the process ended");
        // With TARNLET_STANDIN_LINGER_MS the process lingers here, its windows gone, as
        // one whose control is slow to let go.
        wchar_t linger[16] = {};
        // The call returns 0 when the variable is unset, and there is no wait; a value of 500
        // waits half a second.
        if (::GetEnvironmentVariableW(L"TARNLET_STANDIN_LINGER_MS", linger, 16))
            ::Sleep(std::wcstoul(linger, nullptr, 10));
    }
    return TRUE;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(clsid, kClsidWebBrowser)) return CLASS_E_CLASSNOTAVAILABLE;
    // These two run again on each request for the class, so both have to bear being repeated.
    RegisterClasses();
    PrepareThread();
    return g_factory.QueryInterface(riid, ppv);
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    // Being asked to unload with objects alive is recorded as a fault as well as refused with
    // S_FALSE.
    LONG live = g_live;
    if (live) Fault(std::to_string(live) + " objects alive when the library was asked to unload");
    return live == 0 ? S_OK : S_FALSE;
}

__declspec(dllexport) int StandIn_Journal(char* buffer, int size) { return CopyLines(g_journal, buffer, size); }

// Empties the journal and puts the settings back to their defaults, so a test has to reset first
// and choose its settings afterwards. The count of live objects is left alone.
__declspec(dllexport) void StandIn_Reset() {
    ::EnterCriticalSection(&g_journalLock);
    g_journal.clear();
    ::LeaveCriticalSection(&g_journalLock);
    g_consumeAccelerators = false;
    g_failCreate = false;
    g_statusForm = 0;
    g_urlByRef = false;
    g_newWindowOrder = 0;
}

// Faults outlive a journal reset: only a new test starts them again.
__declspec(dllexport) void StandIn_ClearFaults() {
    ::EnterCriticalSection(&g_journalLock);
    g_faults.clear();
    ::LeaveCriticalSection(&g_journalLock);
}

__declspec(dllexport) int StandIn_Faults(char* buffer, int size) { return CopyLines(g_faults, buffer, size); }

// A statusForm of 1 to 3 picks another variant type for the NavigateError status, and other values
// keep VT_I4. urlByRef affects NavigateComplete2 only.
__declspec(dllexport) void StandIn_SetEventForms(int statusForm, int urlByRef) {
    g_statusForm = statusForm;
    g_urlByRef = urlByRef != 0;
}

__declspec(dllexport) void StandIn_SetNewWindowOrder(int order) { g_newWindowOrder = order; }

__declspec(dllexport) long StandIn_LiveObjects() { return g_live; }

__declspec(dllexport) void StandIn_SetConsumeAccelerators(int consume) { g_consumeAccelerators = consume != 0; }

__declspec(dllexport) void StandIn_SetFailCreate(int fail) { g_failCreate = fail != 0; }

}  // extern "C"
