/*
 * Sets up what controls need before they exist: two window classes for the process, and a COM spy
 * and a message-only window for each thread. StandInWndProc serves both classes and routes
 * messages to the control kept in the window's user data. The spy checks the live object count
 * when a thread's COM is about to end.
 */
#include "Module.h"

#include <windows.h>
#include <objbase.h>

#include <string>

#include "ControlSite.h"
#include "Document.h"
#include "Journal.h"
#include "StandIn.h"

namespace standin {

namespace {

LRESULT CALLBACK StandInWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* control = reinterpret_cast<CControlSite*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (message == WM_RELEASE_ORPHANS && hWnd == g_orphanWnd) {
        ReleaseOrphans();
        return 0;
    }
    // The message owns its job; with no control left to take it, the job is deleted here or it
    // would leak.
    if (message == WM_FETCHED && !control) {
        delete reinterpret_cast<FetchJob*>(lParam);
        return 0;
    }
    if (control) return control->OnMessage(hWnd, message, wParam, lParam);
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

// Watches the thread's COM: objects still alive when its last uninitialise comes
// would outlive the library that COM is about to unload.
class CInitializeSpy : public Lifelong<IInitializeSpy> {
public:
    HRESULT STDMETHODCALLTYPE PreInitialize(DWORD, DWORD) override { return S_OK; }
    // COM returns this value from CoInitializeEx, so hr is passed on unchanged.
    HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT hr, DWORD, DWORD) override { return hr; }
    HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD refs) override {
        // Only the uninitialise that ends the thread's COM matters; nested ones arrive with a
        // higher count.
        if (refs != 1) return S_OK;
        LONG live = g_live;
        Note("com uninit alive " + std::to_string(live));
        if (live) Fault(std::to_string(live) + " objects alive when COM was uninitialised");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD) override { return S_OK; }
};

CInitializeSpy g_spy;

}  // namespace

void RegisterClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = StandInWndProc;
    wc.hInstance = g_module;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kStandInViewClass;
    ::RegisterClassW(&wc);
    // The second class reuses the structure, changing only the brush and the name; its windows
    // never paint.
    wc.hbrBackground = nullptr;
    wc.lpszClassName = L"StandInMessages";
    ::RegisterClassW(&wc);
}

void PrepareThread() {
    static thread_local bool prepared = false;
    if (prepared) return;
    prepared = true;
    // Any address inside the library identifies it; that of g_module serves here.
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCWSTR>(&g_module), &self);
    ULARGE_INTEGER cookie;
    ::CoRegisterInitializeSpy(&g_spy, &cookie);
    if (!g_orphanWnd)
        g_orphanWnd =
            ::CreateWindowExW(0, L"StandInMessages", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_module, nullptr);
}

}  // namespace standin
