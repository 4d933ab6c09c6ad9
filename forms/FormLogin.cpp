#include "forms/FormLogin.h"

#include <mshtml.h>

#include "browser/NavigationPolicy.h"
#include "build_config.h"
#include "forms/Clicks.h"
#include "forms/FormStyles.h"
#include "forms/FormsHost.h"
#include "forms/GameEntry.h"
#include "forms/LoginMessages.h"
#include "forms/LoginWaits.h"
#include "net/UpgradeTexts.h"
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
const wchar_t kConnecting[] = L"正在连接服务器…";
const wchar_t kGameEntry[] = L"entergame_pc.php?";
// Posted to the login window when its address is one the browser may not go to.
const UINT WM_LOGINREFUSED = WM_USER + 210;

// The login window's own timers (the application's use other identifiers).
const UINT_PTR kConnectingTimer = 0x4C31;
const UINT_PTR kLoginTimeoutTimer = 0x4C32;
const UINT_PTR kCheckingTimer = 0x4C33;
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

HBITMAP LoadSkinBitmap(HINSTANCE instance, int id) {
    return ::LoadBitmapW(instance, MAKEINTRESOURCEW(id));
}
}  // namespace

CFormLogin::CFormLogin(const FormsHost& host) : m_host(host), m_state(LoginState::Created), m_bDispatching(false) {}

CFormLogin::~CFormLogin() = default;

bool CFormLogin::CreateLoginWindow() {
    const LauncherIdentity& m = *m_host.identity;
    Create(m.m_szWindowClass, m.m_szTitle, m.m_hInstance);
    if (!m_hWnd) return false;
    form_styles::DropSystemFrame(m_hWnd, form_styles::kLoginDropped);
    return true;
}

bool CFormLogin::Init() {
    if (!MakeWindow()) return false;
    MakeSkin();
    return true;
}

bool CFormLogin::MakeWindow() {
    if (!CreateLoginWindow()) return false;
    m_state = LoginState::Created;
    return true;
}

void CFormLogin::MakeSkin() {
    const LauncherIdentity& m = *m_host.identity;
    form_styles::MakeLayeredSkin(m_hWnd, m_host.settings->m_nTopMost == 1, 0);

    HCURSOR hand = ::LoadCursorW(nullptr, IDC_HAND);
    auto addImage = [&](CUxImage& image, win::Bitmap& bitmap, int id, RECT rect, bool button) {
        bitmap.Reset(LoadSkinBitmap(m.m_hInstance, id));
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

    m_statusLabel.SetOwner(m_hWnd);
    // Wide enough for the whole network-problem message at this height (to the page
    // area's right edge); a 320-pixel label cut it short.
    m_statusLabel.SetRect({469, 346, 931, 372});
    m_statusLabel.SetTextColor(RGB(255, 255, 0), false);
    m_statusLabel.SetUnderline(true, false);
    m_statusLabel.SetFontHeight(26, false);
    m_statusLabel.m_hCursor = hand;
    AddControl(&m_statusLabel);
}

void CFormLogin::NavigateToLogin() {
    const std::wstring& url = m_host.settings->m_strLoginUrl;
    if (IsRefusedNavigation(url)) {
        // The browser would cancel it without a word and leave the window waiting:
        // a problem the player can see instead.
        LogEvent(L"login page refused: " + RefusedSchemeText(url) + L" is no web address");
        ::PostMessageW(m_hWnd, WM_LOGINREFUSED, 0, 0);
        return;
    }
    try {
        m_browser.Navigate(url);
    } catch (const win::ComError&) {
        // Out of memory for the address: as if the page could not be reached.
    }
}

bool CFormLogin::CreateHidden() {
    if (!CreateLoginWindow()) return false;
    m_state = LoginState::ReportWindow;
    LONG_PTR ex = (::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) & ~form_styles::kExHiddenDropped) | WS_EX_TOOLWINDOW;
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, ex);
    return true;
}

void CFormLogin::Start() { Dispatch(LoginEvent::Start); }

void CFormLogin::OnAddressReady() { Dispatch(LoginEvent::AddressReady); }

void CFormLogin::OnSecondStart() { Dispatch(LoginEvent::SecondStart); }

void CFormLogin::OnGameEntered() { Dispatch(LoginEvent::GameEntered); }

void CFormLogin::OnGameClosed() { Dispatch(LoginEvent::GameClosed); }

void CFormLogin::Dispatch(LoginEvent event) {
    if (!m_hWnd) return;
    m_pending.push_back(event);
    if (m_bDispatching) return;
    m_bDispatching = true;
    while (!m_pending.empty()) {
        LoginEvent next = m_pending.front();
        m_pending.pop_front();
        LoginStep step = NextLoginStep(m_state, next);
        m_state = step.next;
        try {
            Carry(step.actions);
        } catch (...) {
            // Out of memory for a text or an address: the state has moved on, and
            // its waits end it.
        }
    }
    m_bDispatching = false;
}

void CFormLogin::Carry(std::uint32_t actions) {
    if (actions & kActStopConnectingTimer) ::KillTimer(m_hWnd, kConnectingTimer);
    if (actions & kActStopTimeout) ::KillTimer(m_hWnd, kLoginTimeoutTimer);
    if (actions & kActStopCheckingTimer) ::KillTimer(m_hWnd, kCheckingTimer);
    if (actions & kActStopLoad) {
        LogEvent(L"login page " + AddressWithoutQuery(m_host.settings->m_strLoginUrl) + L": no answer in " +
                 std::to_wstring(kLoginTimeoutMs / 1000) + L" s");
        // Reported as aborted, which is no error of its own.
        m_browser.Stop();
    }
    if (actions & kActHide) ::ShowWindow(m_hWnd, SW_HIDE);
    HCURSOR hand = ::LoadCursorW(nullptr, IDC_HAND), arrow = ::LoadCursorW(nullptr, IDC_ARROW);
    if (actions & kActShowPage) {
        PlacePage(true);
        m_statusLabel.SetText(L"", false);
    }
    if (actions & kActShowConnecting) {
        PlacePage(false);
        m_statusLabel.SetText(kConnecting, true);
        m_statusLabel.m_hCursor = arrow;
    }
    if (actions & kActShowChecking) {
        PlacePage(false);
        m_statusLabel.SetText(kCheckingNetwork, true);
        m_statusLabel.m_hCursor = arrow;
    }
    if (actions & kActShowProblem) {
        PlacePage(false);
        m_statusLabel.SetText(kNetworkProblem, true);
        m_statusLabel.m_hCursor = hand;
    }
    if (actions & kActShowSkin) {
        ShowSkinCentred();
        // The control after the skin is on the screen: making it takes longer than
        // painting the skin.
        CreateBrowser();
    }
    if (actions & kActShowInPlace) ShowInPlace();
    // The page's moves do not repaint: the area it left or took is drawn again here.
    if ((actions & (kActShowPage | kActShowConnecting | kActShowChecking | kActShowProblem)) && ::IsWindowVisible(m_hWnd))
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    if (actions & kActStartConnectingTimer)
        ::SetTimer(m_hWnd, kConnectingTimer, ConnectingDelayMs(SinceProcessStartMs()), nullptr);
    if (actions & kActStartCheckingTimer) ::SetTimer(m_hWnd, kCheckingTimer, kCheckingShownMs, nullptr);
    if ((actions & kActCheckVersion) && m_host.checkVersion) m_host.checkVersion();
    if (actions & kActOpenGame) {
        m_strGameUrl = m_strEntryUrl;
        ::PostMessageW(m_hWnd, WM_ENTERGAME, 0, 0);
    }
    // Last, once the skin is on the screen: what the browser reports inside Navigate
    // waits in the queue until these actions are done.
    if (actions & kActStartTimeout) ::SetTimer(m_hWnd, kLoginTimeoutTimer, kLoginTimeoutMs, nullptr);
    if (actions & kActReload) NavigateToLogin();
}

void CFormLogin::CreateBrowser() {
    if (m_browser.m_hWnd) return;
    m_browser.Create(m_hWnd, {-100, -100, -50, -50}, L"about:blank");
    m_browser.m_notify.Add(this, &CFormLogin::OnWebNotify);
    m_browser.FocusPage();
}

void CFormLogin::PlacePage(bool inPlace) {
    if (!m_browser.m_hWnd) return;
    if (inPlace)
        ::MoveWindow(m_browser.m_hWnd, 328, 187, 603, 344, FALSE);
    else
        ::MoveWindow(m_browser.m_hWnd, -100, -100, 50, 50, FALSE);
}

void CFormLogin::ShowSkinCentred() {
    bool topMost = m_host.settings->m_nTopMost == 1;
    // Before the window is first shown: the taskbar takes its button from these styles then.
    LONG_PTR ex = (::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_TOOLWINDOW)) | WS_EX_APPWINDOW;
    if (topMost) ex |= WS_EX_TOPMOST;
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, ex);
    RECT window = {};
    ::GetWindowRect(m_hWnd, &window);
    POINT at = CentredOnWorkArea(m_hWnd, window.right - window.left, window.bottom - window.top);
    ::SetWindowPos(m_hWnd, topMost ? HWND_TOPMOST : HWND_TOP, at.x, at.y, 0, 0, SWP_SHOWWINDOW | SWP_NOSIZE);
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    // The skin on the screen now, before the page's first events.
    ::UpdateWindow(m_hWnd);
}

void CFormLogin::ShowInPlace() {
    HWND after = m_host.settings->m_nTopMost == 1 ? HWND_TOPMOST : HWND_TOP;
    ::SetWindowPos(m_hWnd, after, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
    ::ShowWindow(m_hWnd, SW_SHOWNA);
    ::SetForegroundWindow(m_hWnd);
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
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
        if (m_host.runCount() == 1) m_host.reporter->ReportActive();
        break;
    case WN_NAVIGATE_ERROR:
        // A frame that fails (an advert, a counter) is the page's own business.
        if (!m_browser.IsTopLevelError()) {
            LogEvent(L"frame error " + AddressWithoutQuery(m_browser.GetErrorUrl()) + L": " +
                     NavigateStatusText(m_browser.GetErrorStatus()));
            Dispatch(LoginEvent::FrameError);
            break;
        }
        LogEvent(L"login page " + AddressWithoutQuery(m_browser.GetErrorUrl()) + L": " + NavigateStatusText(m_browser.GetErrorStatus()));
        Dispatch(LoginEvent::TopLevelError);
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
        const GameEntryCheck check = CheckGameEntry(url, TARNLET_GAME_SITE, m_host.settings->m_strLoginUrl);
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
        // The login browser never goes there, whether the game window opens or not.
        m_browser.m_bCancelNavigate = true;
        m_strEntryUrl = url;
        Dispatch(LoginEvent::EntryRequested);
        break;
    }
    case WN_FIRST_NAVIGATE_COMPLETE:
        LogEvent(L"login page " + AddressWithoutQuery(m_host.settings->m_strLoginUrl) + L": loaded");
        Dispatch(LoginEvent::PageComplete);
        break;
    default:
        break;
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
                    m_host.settings->m_strUserName = value.Text();
            }
        }
    } catch (...) {
        // A page that breaks the walk keeps what was read so far.
    }
}

std::wstring CFormLogin::GetGameUrl() const { return m_strGameUrl; }

bool CFormLogin::OfferUpgrade(const std::wstring& version) {
    HWND self = m_hWnd;
    if (!self) return false;
    // Its result is not looked at: the box has only OK, and closing it is consent.
    ::MessageBoxW(self, UpgradeOfferText(version).c_str(), kUpgradeOfferTitle, MB_OK);
    return ::IsWindow(self) && m_hWnd == self;
}

bool CFormLogin::OnLButtonDown(WPARAM flags, POINT point) { return PressControl(flags, point, {&m_background}); }

bool CFormLogin::OnLButtonUp(WPARAM flags, POINT point) {
    return RunClick(ReleaseControl(flags, point),
                    {{&m_minimizeButton, [this] { ::ShowWindow(m_hWnd, SW_MINIMIZE); }},
                     {&m_closeButton, [this] { Close(); }},
                     {&m_statusLabel, [this] { Dispatch(LoginEvent::ProblemClick); }}});
}

bool CFormLogin::OnMouseMove(WPARAM flags, POINT point) { return ForwardMouseMove(flags, point); }

LRESULT CFormLogin::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        // The game window and its browser go first, while the message loop still runs
        // for what their teardown posts.
        if (m_host.loginClosing) m_host.loginClosing();
        ::PostQuitMessage(0);
        return 0;
    case WM_CLOSELAUNCHER:
        Close();
        return 0;
    case WM_LOGINREFUSED:
        Dispatch(LoginEvent::Refused);
        return 0;
    case WM_TIMER: {
        LoginEvent event;
        if (wParam == kConnectingTimer)
            event = LoginEvent::ConnectingDelay;
        else if (wParam == kLoginTimeoutTimer)
            event = LoginEvent::Timeout;
        else if (wParam == kCheckingTimer)
            event = LoginEvent::CheckingShown;
        else
            return ::DefWindowProcW(hWnd, message, wParam, lParam);
        // Each fires once.
        ::KillTimer(hWnd, wParam);
        if (event == LoginEvent::Timeout && LoginAwaitingAddress(m_state))
            LogEvent(L"login page: its address not composed in " + std::to_wstring(kLoginTimeoutMs / 1000) + L" s");
        Dispatch(event);
        return 0;
    }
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
