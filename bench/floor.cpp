// The floor the launcher is measured against: one bare window of the login
// window's size, and nothing else. It ends on WM_CLOSE and on the launcher's close
// message; on the launcher's enter-game message it opens a bare window over the
// work area in place of the first, and closing that one brings the first back, so
// that a benchmark can treat both programs alike.
//
// Opt-in, each from an environment variable, it also does what the launcher's start
// does with the system and nothing of the launcher's own, so that the bench can tell
// what of the launcher's memory is Wine's: BENCH_FLOOR_THREADS=N idle threads,
// BENCH_FLOOR_OLE=1 COM and OLE as the launcher starts them, BENCH_FLOOR_WININET=URL
// one asynchronous request as the downloader makes it, BENCH_FLOOR_STANDIN=URL the
// WebBrowser control created (with COM), hosted in place in a child window where the
// launcher's login view sits and sent to URL; BENCH_FLOOR_SYSTEM=1
// the system DLLs the launcher loads before its window, for what of its start is
// Wine's loader.
#include <windows.h>
#include <exdisp.h>
#include <process.h>
#include <shlobj.h>
#include <urlmon.h>
#include <wininet.h>

#include <cwchar>

namespace {

// The variants' DLLs load only when a variant asks for them, so that the plain floor
// maps what it mapped before (no imports, and nothing that pulls in the C++ runtime's
// guards); a variant whose entry is missing ends the program.
template <class F>
F Entry(const wchar_t* dll, const char* name) {
    FARPROC p = ::GetProcAddress(::LoadLibraryW(dll), name);
    if (!p) ::ExitProcess(3);
    return reinterpret_cast<F>(reinterpret_cast<void*>(p));
}
#define CALL(dll, fn) Entry<decltype(&::fn)>(dll, #fn)
#define INET(fn) CALL(L"wininet.dll", fn)
#define OLE(fn) CALL(L"ole32.dll", fn)
#define OLEAUT(fn) CALL(L"oleaut32.dll", fn)

const UINT kEnterGame = WM_USER + 200;
const UINT kCloseLauncher = WM_USER + 201;
const wchar_t kClass[] = L"BenchFloor";
HWND g_main = nullptr;
HWND g_second = nullptr;

LRESULT CALLBACK FloorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kCloseLauncher:
        ::DestroyWindow(g_main);
        return 0;
    case kEnterGame:
        if (hwnd == g_main && !g_second) {
            RECT work = {};
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            g_second = ::CreateWindowExW(0, kClass, L"floor game", WS_POPUP, work.left, work.top,
                                         work.right - work.left, work.bottom - work.top, nullptr, nullptr,
                                         ::GetModuleHandleW(nullptr), nullptr);
            if (g_second) {
                ::ShowWindow(g_second, SW_SHOW);
                ::ShowWindow(g_main, SW_HIDE);
            }
        }
        return 0;
    case WM_DESTROY:
        if (hwnd == g_second) {
            g_second = nullptr;
            ::ShowWindow(g_main, SW_SHOW);
        } else {
            ::PostQuitMessage(0);
        }
        return 0;
    default:
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

// Idle threads, for what one thread costs under this Wine (BENCH_FLOOR_THREADS).
DWORD WINAPI IdleThread(void*) {
    ::Sleep(INFINITE);
    return 0;
}

// The request's state, shared with WinINet's threads, which complete its calls.
struct Request {
    wchar_t url[2048] = {};
    HANDLE done = nullptr;
    volatile DWORD ok = 0;
    volatile DWORD error = 0;
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
    Request* r = reinterpret_cast<Request*>(context);
    if (r && status == INTERNET_STATUS_REQUEST_COMPLETE && info) {
        const INTERNET_ASYNC_RESULT* result = static_cast<const INTERNET_ASYNC_RESULT*>(info);
        r->ok = result->dwResult != 0;
        r->error = result->dwError;
        ::SetEvent(r->done);
    }
}

// A call that may have gone pending, as the downloader waits for one.
bool Completed(BOOL ok, Request& r) {
    if (ok) return true;
    if (::GetLastError() != ERROR_IO_PENDING) return false;
    ::WaitForSingleObject(r.done, INFINITE);
    ::ResetEvent(r.done);
    return r.ok != 0;
}

void Limit(HINTERNET handle) {
    DWORD ms = 30000;
    INET(InternetSetOptionW)(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof(ms));
    INET(InternetSetOptionW)(handle, INTERNET_OPTION_SEND_TIMEOUT, &ms, sizeof(ms));
    INET(InternetSetOptionW)(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof(ms));
}

// One GET made as the launcher's downloader makes it (asynchronous session, the same
// flags, time-outs and 10 KB reads), its reply read to the end and its handles
// closed; then the thread ends (BENCH_FLOOR_WININET). What stays is WinINet's: its
// DLLs, its data and its own threads. A worker thread kept is the launcher's.
unsigned __stdcall RequestThread(void* param) {
    Request& r = *static_cast<Request*>(param);
    wchar_t host[2048] = {}, path[2048] = {};
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host;
    parts.dwHostNameLength = 2048;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2048;
    r.done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HINTERNET session = nullptr, connection = nullptr, http = nullptr;
    if (r.done && INET(InternetCrackUrlW)(r.url, 0, 0, &parts))
        session = INET(InternetOpenW)(L"HTTPDownloader", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                      INTERNET_FLAG_ASYNC);
    if (session && INET(InternetSetStatusCallbackW)(session, OnStatus) != INTERNET_INVALID_STATUS_CALLBACK) {
        Limit(session);
        connection = INET(InternetConnectW)(session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    }
    if (connection) {
        Limit(connection);
        const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
        http = INET(HttpOpenRequestW)(connection, L"GET", path[0] ? path : L"/", nullptr, nullptr, nullptr, flags,
                                      reinterpret_cast<DWORD_PTR>(&r));
    }
    if (http) {
        Limit(http);
        if (Completed(INET(HttpSendRequestW)(http, nullptr, 0, nullptr, 0), r)) {
            DWORD status = 0, size = sizeof(status);
            INET(HttpQueryInfoW)(http, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
            wchar_t length[256] = {};
            size = sizeof(length) - sizeof(wchar_t);
            INET(HttpQueryInfoW)(http, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr);
            static char block[10240];
            DWORD remaining = std::wcstoul(length, nullptr, 10), read = 0;
            while (remaining > 0) {
                const DWORD want = remaining < sizeof(block) ? remaining : sizeof(block);
                read = 0;
                if (!Completed(INET(InternetReadFile)(http, block, want, &read), r) || read == 0) break;
                remaining -= read;
            }
        }
    }
    // In the downloader's order: the last kept handle first.
    if (http) INET(InternetCloseHandle)(http);
    if (connection) INET(InternetCloseHandle)(connection);
    if (session) INET(InternetCloseHandle)(session);
    // The event stays: a late status callback may still set it.
    return 0;
}

// COM and OLE as the launcher starts them, with the feature controls its browser view
// sets in urlmon before it makes the control (BENCH_FLOOR_OLE).
void StartOle() {
    OLE(CoInitialize)(nullptr);
    OLE(OleInitialize)(nullptr);
    static const INTERNETFEATURELIST kFeatures[] = {
        FEATURE_OBJECT_CACHING, FEATURE_ZONE_ELEVATION, FEATURE_MIME_HANDLING, FEATURE_MIME_SNIFFING,
        FEATURE_WINDOW_RESTRICTIONS, FEATURE_WEBOC_POPUPMANAGEMENT, FEATURE_BEHAVIORS, FEATURE_DISABLE_MK_PROTOCOL,
        FEATURE_SECURITYBAND, FEATURE_RESTRICT_ACTIVEXINSTALL, FEATURE_RESTRICT_FILEDOWNLOAD,
        FEATURE_VALIDATE_NAVIGATE_URL, FEATURE_HTTP_USERNAME_PASSWORD_DISABLE, FEATURE_SAFE_BINDTOOBJECT,
        FEATURE_UNC_SAVEDFILECHECK, FEATURE_DISABLE_TELNET_PROTOCOL, FEATURE_BLOCK_INPUT_PROMPTS,
    };
    for (INTERNETFEATURELIST f : kFeatures)
        CALL(L"urlmon.dll", CoInternetSetFeatureEnabled)(f, SET_FEATURE_ON_PROCESS, TRUE);
}

// The system DLLs the launcher loads before its first window, with the call that
// needs them there: the data folder's path from the shell (BENCH_FLOOR_SYSTEM). COM
// and OLE start once its window exists.
void StartSystem() {
    wchar_t path[MAX_PATH] = {};
    CALL(L"shell32.dll", SHGetSpecialFolderPathW)(nullptr, path, CSIDL_APPDATA, FALSE);
}

// The smallest container the control activates in place with: a client site, an
// in-place site and a frame, one static object that lives as long as the process (so
// its counts are fixed). Its view then paints the page as the launcher's does, with
// the fonts the page's text needs.
HWND g_view = nullptr;

struct Site final : IOleClientSite, IOleInPlaceSite, IOleInPlaceFrame {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IOleClientSite)
            *ppv = static_cast<IOleClientSite*>(this);
        else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite)
            *ppv = static_cast<IOleInPlaceSite*>(this);
        else if (riid == IID_IOleInPlaceUIWindow || riid == IID_IOleInPlaceFrame)
            *ppv = static_cast<IOleInPlaceFrame*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** pp) override {
        if (pp) *pp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** pp) override {
        if (pp) *pp = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow, one for the site and the frame: the view's parent, which is what the
    // control asks the site for (the frame's info names the top window).
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* phwnd) override {
        if (!phwnd) return E_POINTER;
        *phwnd = g_view;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                               LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
        if (!frame || !doc || !pos || !clip || !info) return E_POINTER;
        *frame = this;
        *doc = nullptr;
        ::GetClientRect(g_view, pos);
        *clip = *pos;
        info->fMDIApp = FALSE;
        info->hwndFrame = g_main;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow and IOleInPlaceFrame: no borders, menus or status bar.
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }
};

Site g_site;

// The launcher's login view: where and how large its page sits in the login window.
const RECT kView = {328, 187, 328 + 603, 187 + 344};

// The WebBrowser control hosted in place in a child window of the floor's window, as
// large as the launcher's view, and sent to an address; it stays until the process
// ends (BENCH_FLOOR_STANDIN).
void StartControl(HWND parent, const wchar_t* url) {
    g_view = ::CreateWindowExW(0, L"BenchFloorView", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, kView.left,
                               kView.top, kView.right - kView.left, kView.bottom - kView.top, parent, nullptr,
                               ::GetModuleHandleW(nullptr), nullptr);
    IOleObject* control = nullptr;
    if (!g_view ||
        FAILED(OLE(CoCreateInstance)(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                     reinterpret_cast<void**>(&control))) ||
        !control)
        return;
    // IE asks for its site before anything else (OLEMISC_SETCLIENTSITEFIRST).
    control->SetClientSite(&g_site);
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist))) && persist) {
        persist->InitNew();
        persist->Release();
    }
    RECT client = {};
    ::GetClientRect(g_view, &client);
    control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &g_site, 0, g_view, &client);
    IWebBrowser2* browser = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser))) && browser) {
        BSTR address = OLEAUT(SysAllocString)(url);
        VARIANT empty;
        OLEAUT(VariantInit)(&empty);
        if (address) browser->Navigate(address, &empty, &empty, &empty, &empty);
        OLEAUT(SysFreeString)(address);
        browser->Release();
    }
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    wchar_t count[16] = {};
    if (::GetEnvironmentVariableW(L"BENCH_FLOOR_THREADS", count, 16)) {
        for (long i = std::wcstol(count, nullptr, 10); i > 0; --i) {
            HANDLE thread = ::CreateThread(nullptr, 0, IdleThread, nullptr, 0, nullptr);
            if (thread) ::CloseHandle(thread);
        }
    }
    static wchar_t control[2048] = {};
    const bool withControl = ::GetEnvironmentVariableW(L"BENCH_FLOOR_STANDIN", control, 2048) != 0;
    if (withControl || ::GetEnvironmentVariableW(L"BENCH_FLOOR_OLE", count, 16)) StartOle();
    if (::GetEnvironmentVariableW(L"BENCH_FLOOR_SYSTEM", count, 16)) StartSystem();
    static Request request;
    if (::GetEnvironmentVariableW(L"BENCH_FLOOR_WININET", request.url, 2048)) {
        HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RequestThread, &request, 0, nullptr));
        if (thread) ::CloseHandle(thread);
    }
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = FloorProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClass;
    if (!::RegisterClassExW(&wc)) return 1;
    if (withControl) {
        WNDCLASSEXW view = wc;
        view.lpfnWndProc = ::DefWindowProcW;
        view.hbrBackground = nullptr;
        view.lpszClassName = L"BenchFloorView";
        if (!::RegisterClassExW(&view)) return 1;
    }
    HWND hwnd = g_main = ::CreateWindowExW(0, wc.lpszClassName, L"floor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  1024, 651, nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 1;
    ::ShowWindow(hwnd, show);
    ::UpdateWindow(hwnd);
    if (withControl) StartControl(hwnd, control);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
