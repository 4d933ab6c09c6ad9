#include "forms/FormLogin.h"

#include <mshtml.h>

#include "browser/NavigationPolicy.h"
#include "build_config.h"
#include "forms/FormsHost.h"
#include "forms/GameEntry.h"
#include "forms/LoginMessages.h"
#include "forms/LoginWaits.h"
#include "net/Upgrade.h"
#include "res/resource.h"
#include "state/LaunchSettings.h"
#include "state/Log.h"
#include "state/SysUtil.h"
#include "telemetry/StatReporter.h"
#include "win/ComError.h"
#include "win/ComTypes.h"
#include "win/UrlMon.h"

namespace {
const wchar_t kNetworkProblem[] = L"检测到您的网络异常，点击这里重试！";
const wchar_t kCheckingNetwork[] = L"正在检测您的网络环境，请稍后...";
const wchar_t kProblemWord[] = L"异常";
const wchar_t kConnecting[] = L"正在连接服务器…";
const wchar_t kGameEntry[] = L"entergame_pc.php?";
// Posted to the login window when its address is one the browser may not go to.
const UINT WM_LOGINREFUSED = WM_USER + 210;

// The login window's own timers (the application's use other identifiers).
const UINT_PTR kConnectingTimer = 0x4C31;
const UINT_PTR kLoginTimeoutTimer = 0x4C32;
const UINT kLoginTimeoutMs = TARNLET_LOGIN_TIMEOUT_MS;

// Milliseconds since this process was created, when the player started it (the
// start-up before this code runs counts too).
std::int64_t SinceProcessStartMs() {
    FILETIME created = {}, ended = {}, kernel = {}, user = {}, now = {};
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    ::GetSystemTimeAsFileTime(&now);
    auto ticks = [](const FILETIME& t) {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return (ticks(now) - ticks(created)) / 10000;
}

HBITMAP LoadSkinBitmap(int id) {
    return ::LoadBitmapW(Host().identity->m_hInstance, MAKEINTRESOURCEW(id));
}
}  // namespace

CFormLogin::CFormLogin()
    : m_bRetrying(false),
      m_bReturnedFromGame(false),
      m_bProblemWhileInGame(false),
      m_bRecheckPending(false),
      m_bInView(false) {}

CFormLogin::~CFormLogin() = default;

bool CFormLogin::CreateLoginWindow() {
    const LauncherIdentity& m = *Host().identity;
    Create(m.m_szWindowClass, m.m_szTitle, m.m_hInstance);
    if (!m_hWnd) return false;
    // WS_POPUP, the frame bits, the box bits and 0x80 go; WS_SYSMENU and WS_MINIMIZEBOX come.
    LONG_PTR style = (::GetWindowLongPtrW(m_hWnd, GWL_STYLE) & 0x7F30FF7F) | 0x000A0000;
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, style);
    return true;
}

bool CFormLogin::Init() {
    const LauncherIdentity& m = *Host().identity;
    if (!CreateLoginWindow()) return false;
    m_bInView = false;
    LONG_PTR ex = (::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(0x181)) | WS_EX_LAYERED;
    if (Host().settings->m_nTopMost == 1) ex |= WS_EX_TOPMOST;
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, ex);
    ::SetLayeredWindowAttributes(m_hWnd, kSkinColorKey, 0, LWA_COLORKEY);

    HCURSOR hand = ::LoadCursorW(nullptr, IDC_HAND);
    auto addImage = [&](CUxImage& image, win::Bitmap& bitmap, int id, RECT rect, bool button) {
        bitmap.Reset(LoadSkinBitmap(id));
        image.SetBitmap(bitmap.Get());
        if (!button) rect = {0, 0, image.m_nWidth, image.m_nHeight};
        image.SetRect(rect);
        if (button) image.m_hCursor = hand;
        image.m_bTransparent = button;
        AddControl(&image);
    };
    // The largest artwork, always in view: packed in the exe, unpacked as it is painted.
    m_background.SetPackedResource(m.m_hInstance, IDB_LOGIN_BACKGROUND);
    m_background.SetRect({0, 0, m_background.m_nWidth, m_background.m_nHeight});
    AddControl(&m_background);
    addImage(m_minimizeButton, m_bmpMinimize, IDB_LOGIN_MINIMIZE, {902, 168, 921, 187}, true);
    addImage(m_closeButton, m_bmpClose, IDB_LOGIN_CLOSE, {921, 161, 940, 180}, true);

    m_browser.Create(m_hWnd, {-100, -100, -50, -50}, L"about:blank");
    m_browser.m_notify.Add(this, &CFormLogin::OnWebNotify);
    NavigateToLogin();
    m_browser.FocusPage();

    m_statusLabel.SetOwner(m_hWnd);
    // Wide enough for the whole network-problem message at this height (to the page
    // area's right edge); a 320-pixel label cut it short.
    m_statusLabel.SetRect({469, 346, 931, 372});
    m_statusLabel.SetTextColor(RGB(255, 255, 0), false);
    m_statusLabel.SetUnderline(true, false);
    m_statusLabel.SetFontHeight(26, false);
    m_statusLabel.m_hCursor = hand;
    AddControl(&m_statusLabel);
    return true;
}

void CFormLogin::NavigateToLogin() {
    const std::wstring& url = Host().settings->m_strLoginUrl;
    if (IsRefusedNavigation(url)) {
        // The browser would cancel it without a word and leave the window parked
        // off-screen: a problem the player can see instead, once the window is up.
        LogEvent(L"login page refused: " + RefusedSchemeText(url) + L" is no web address");
        ::PostMessageW(m_hWnd, WM_LOGINREFUSED, 0, 0);
        return;
    }
    // Before the navigation: an error it reports at once ends the wait again.
    if (m_hWnd) ::SetTimer(m_hWnd, kLoginTimeoutTimer, kLoginTimeoutMs, nullptr);
    try {
        m_browser.Navigate(url);
    } catch (const win::ComError&) {
        // Out of memory for the address: as if the page could not be reached.
    }
}

bool CFormLogin::CreateHidden() {
    if (!CreateLoginWindow()) return false;
    LONG_PTR ex = (::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(0x40101)) | WS_EX_TOOLWINDOW;
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, ex);
    return true;
}

void CFormLogin::EndLoginTimeout() {
    if (m_hWnd) ::KillTimer(m_hWnd, kLoginTimeoutTimer);
}

void CFormLogin::OnLoginTimeout() {
    EndLoginTimeout();
    LogEvent(L"login page " + AddressWithoutQuery(Host().settings->m_strLoginUrl) + L": no answer in " +
             std::to_wstring(kLoginTimeoutMs / 1000) + L" s");
    // Reported as aborted, which is no error of its own.
    m_browser.Stop();
    if (Host().gameOpen()) {
        // Never over the game: the player sees it on coming back.
        m_bProblemWhileInGame = true;
        return;
    }
    m_bRecheckPending = false;
    ShowNetworkCheckResult(true);
}

void CFormLogin::ParkOffscreen() {
    if (!m_hWnd) return;
    LONG_PTR ex = (::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW;
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, ex);
    HWND after = Host().settings->m_nTopMost == 1 ? HWND_TOPMOST : HWND_TOP;
    ::SetWindowPos(m_hWnd, after, -2000, -2000, 0, 0, SWP_SHOWWINDOW | SWP_NOSIZE);
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    ::UpdateWindow(m_hWnd);
    ::SetTimer(m_hWnd, kConnectingTimer, ConnectingDelayMs(SinceProcessStartMs()), nullptr);
}

void CFormLogin::ShowConnecting() {
    if (!m_hWnd) return;
    ::KillTimer(m_hWnd, kConnectingTimer);
    // The page or the problem came first; and the report runs' window is never shown.
    if (m_bInView || !m_browser.m_hWnd) return;
    ::MoveWindow(m_browser.m_hWnd, -100, -100, 50, 50, FALSE);
    m_statusLabel.SetText(kConnecting, false);
    m_statusLabel.m_hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    BringIntoView();
}

void CFormLogin::ShowNetworkCheckResult(bool failed) {
    if (!m_hWnd) return;
    ::KillTimer(m_hWnd, kConnectingTimer);
    if (failed) {
        ::MoveWindow(m_browser.m_hWnd, -100, -100, 50, 50, FALSE);
        m_statusLabel.SetText(kNetworkProblem, true);
        m_statusLabel.m_hCursor = ::LoadCursorW(nullptr, IDC_HAND);
    } else {
        ::MoveWindow(m_browser.m_hWnd, 328, 187, 603, 344, FALSE);
        if (m_statusLabel.GetText() == kConnecting) m_statusLabel.SetText(L"", false);
    }
    BringIntoView();
}

void CFormLogin::BringIntoView() {
    bool topMost = Host().settings->m_nTopMost == 1;
    LONG_PTR ex = (::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_TOOLWINDOW)) | WS_EX_APPWINDOW;
    if (topMost) ex |= WS_EX_TOPMOST;
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, ex);
    RECT work = {}, client = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::GetClientRect(m_hWnd, &client);
    UINT flags;
    // After a retry or the connecting text, it stays where the player may have put it.
    if (m_bRetrying || m_bInView) {
        flags = SWP_SHOWWINDOW | SWP_NOREDRAW | SWP_NOMOVE | SWP_NOSIZE;
    } else {
        ::ShowWindow(m_hWnd, SW_HIDE);
        flags = SWP_SHOWWINDOW | SWP_NOREDRAW | SWP_NOSIZE;
    }
    int x = (work.right - (client.right - client.left)) / 2;
    int y = (work.bottom - (client.bottom - client.top)) / 2;
    ::SetWindowPos(m_hWnd, topMost ? HWND_TOPMOST : HWND_TOP, x, y, 0, 0, flags);
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    // The move above does not redraw; paint the skin now rather than rely on what
    // was drawn while the window was parked off-screen (nothing is kept there).
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    m_bInView = true;
}

void CFormLogin::OnWebNotify(unsigned code, NotifyWParam, NotifyLParam lParam) {
    switch (code) {
    case WN_OPEN_OUTSIDE:
        OpenInInternetExplorer(reinterpret_cast<const wchar_t*>(lParam));
        break;
    case WN_WINDOW_CLOSING:
        LogEvent(L"the login page asked to close its window: it stays");
        break;
    case WN_DOCUMENT_COMPLETE:
        ExtractUserName();
        if (Host().runCount() == 1) Host().reporter->ReportActive();
        break;
    case WN_NAVIGATE_ERROR:
        // A frame that fails (an advert, a counter) is the page's own business.
        if (!m_browser.IsTopLevelError()) {
            LogEvent(L"frame error " + AddressWithoutQuery(m_browser.GetErrorUrl()) + L": " +
                     NavigateStatusText(m_browser.GetErrorStatus()));
            break;
        }
        EndLoginTimeout();
        LogEvent(L"login page " + AddressWithoutQuery(m_browser.GetErrorUrl()) + L": " + NavigateStatusText(m_browser.GetErrorStatus()));
        OnLoginPageFailed();
        break;
    case WN_BEFORE_NAVIGATE: {
        std::wstring url = m_browser.GetUrl();
        if (url.find(kGameEntry) == std::wstring::npos) break;
        // Only the page itself, on the game's own site: a frame or another host
        // would put a stranger's page in the game window.
        if (!m_browser.IsTopLevelNavigation()) {
            LogEvent(L"no game entry from a frame: " + AddressWithoutQuery(url));
            break;
        }
        const GameEntryCheck check = CheckGameEntry(url, TARNLET_GAME_SITE, Host().settings->m_strLoginUrl);
        const std::wstring host = L" (host " + (check.host.empty() ? std::wstring(L"none") : check.host) + L")";
        if (!check.entry) {
            LogEvent(L"no game entry " + std::wstring(check.refusal) + L": " + AddressWithoutQuery(url) + host);
            break;
        }
        // The control's own parser must read the same host, or the game window
        // would open somewhere the check never looked.
        std::wstring platformHost;
        bool platformSecure = false;
        HRESULT read = win::UriHost(url, platformHost, platformSecure);
        if (FAILED(read) || !IsSameHost(check.host, platformHost) || platformSecure != check.secure) {
            LogEvent(L"no game entry: the browser reads another host: " + AddressWithoutQuery(url) + host);
            break;
        }
        LogEvent(L"game entry on " + check.host);
        m_browser.m_bCancelNavigate = true;
        EndLoginTimeout();  // the load ends here, in the game window
        m_strGameUrl = url;
        ::PostMessageW(m_hWnd, WM_ENTERGAME, 0, 0);
        break;
    }
    case WN_FIRST_NAVIGATE_COMPLETE:
        EndLoginTimeout();
        LogEvent(L"login page " + AddressWithoutQuery(Host().settings->m_strLoginUrl) + L": loaded");
        if (Host().gameOpen()) break;
        if (!m_bReturnedFromGame || m_bRecheckPending) {
            m_bRecheckPending = false;
            ShowNetworkCheckResult(false);
            RequestVersionFile();
        }
        break;
    default:
        break;
    }
}

void CFormLogin::OnLoginPageFailed() {
    if (Host().gameOpen()) {
        // Never over the game: the player sees it on coming back.
        if (!m_bReturnedFromGame) m_bProblemWhileInGame = true;
    } else if (!m_bReturnedFromGame || m_bRecheckPending) {
        m_bRecheckPending = false;
        ShowNetworkCheckResult(true);
    }
}

void CFormLogin::ExtractUserName() {
    try {
        win::ComPtr<IDispatch> disp = win::ComPtr<IDispatch>::Adopt(m_browser.GetDocument());
        if (!disp) return;
        win::ComPtr<IHTMLDocument2> doc;
        if (FAILED(disp.As(doc)) || !doc) return;
        win::ComPtr<IHTMLElementCollection> all;
        if (FAILED(doc->get_all(all.Receive())) || !all) return;
        long length = 0;
        if (FAILED(all->get_length(&length))) return;
        for (long i = 0; i < length; ++i) {
            win::Variant index(i);
            win::ComPtr<IDispatch> item;
            if (FAILED(all->item(*index.Get(), *index.Get(), item.Receive())) || !item) continue;
            win::ComPtr<IHTMLInputElement> input;
            if (FAILED(item.As(input)) || !input) continue;
            win::Bstr type, name;
            input->get_type(type.Receive());
            input->get_name(name.Receive());
            std::wstring t = type.Text();
            std::wstring n = name.Text();
            if ((t == L"text" || t == L"hidden") && n == L"username") {
                win::Bstr value;
                if (SUCCEEDED(input->get_value(value.Receive())) && value)
                    Host().settings->m_strUserName = value.Text();
            }
        }
    } catch (...) {
        // A page that breaks the walk keeps what was read so far.
    }
}

std::wstring CFormLogin::GetGameUrl() const { return m_strGameUrl; }

void CFormLogin::ReloadLoginPage() {
    m_bReturnedFromGame = true;
    NavigateToLogin();
}

void CFormLogin::OnBackFromGame() {
    if (!m_bProblemWhileInGame || !m_hWnd) return;
    m_bProblemWhileInGame = false;
    // In place: the window is where the player left it. The reload under way
    // decides whether the page comes back.
    m_bRetrying = true;
    m_bRecheckPending = true;
    ShowNetworkCheckResult(true);
}

bool CFormLogin::OnLButtonDown(WPARAM flags, POINT point) { return PressControl(flags, point, {&m_background}); }

bool CFormLogin::OnLButtonUp(WPARAM flags, POINT point) {
    CUxBaseControl* hit = ReleaseControl(flags, point);
    if (hit == &m_minimizeButton) {
        ::ShowWindow(m_hWnd, SW_MINIMIZE);
        return true;
    }
    if (hit == &m_closeButton) {
        Close();
        return true;
    }
    if (hit == &m_statusLabel) {
        if (m_statusLabel.GetText().find(kProblemWord) != std::wstring::npos) {
            m_bRetrying = true;
            m_bRecheckPending = true;
            NavigateToLogin();
            m_statusLabel.SetText(kCheckingNetwork, true);
            m_statusLabel.m_hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        }
        return true;
    }
    return false;
}

bool CFormLogin::OnMouseMove(WPARAM flags, POINT point) { return ForwardMouseMove(flags, point); }

LRESULT CFormLogin::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    case WM_CLOSELAUNCHER:
        Close();
        return 0;
    case WM_LOGINREFUSED:
        OnLoginPageFailed();
        return 0;
    case WM_TIMER:
        if (wParam == kConnectingTimer) {
            ShowConnecting();
            return 0;
        }
        if (wParam == kLoginTimeoutTimer) {
            OnLoginTimeout();
            return 0;
        }
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    default:
        // Back in front, the keys go to the page again.
        return DefaultFormProc(hWnd, message, wParam, lParam, [this] { return m_browser.TakeFocus(); });
    }
}

BOOL CFormLogin::PreTranslateMessage(MSG* pMsg) {
    if (!pMsg || pMsg->message < WM_KEYDOWN || pMsg->message > 0x109) return FALSE;
    bool forward = pMsg->message == WM_KEYUP;
    if (!forward) {
        WPARAM key = pMsg->wParam;
        bool ctrl = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
        forward = (ctrl && (key == 'C' || key == 'V' || key == 'X' || key == 'Z')) || key == VK_TAB ||
                  key == VK_RETURN || key == VK_DELETE;
    }
    return forward && m_browser.PreTranslateMessage(pMsg) ? TRUE : FALSE;
}
