#include "forms/FormGame.h"

#include "build_config.h"
#include "forms/FormStyles.h"
#include "forms/FormsHost.h"
#include "res/resource.h"
#include "state/Brand.h"
#include "state/LaunchSettings.h"
#include "state/Log.h"
#include "state/SysUtil.h"
#include "win/ComError.h"
#include "win/UiTask.h"

namespace {
size_t s_closedButNotFreed = 0;
}  // namespace

CFormGame::CFormGame(const FormsHost& host) : m_bMaximized(false), m_host(host) {}

CFormGame::~CFormGame() {
    if (m_bWaitingToBeFreed) --s_closedButNotFreed;
}

size_t CFormGame::ClosedButNotFreed() { return s_closedButNotFreed; }

void CFormGame::OnFinalMessage() {
    if (!m_bFreeWhenClosed) return;
    m_bFreeWhenClosed = false;
    if (!m_browser.IsHeldByPage()) {
        delete this;
        return;
    }
    // A document can outlive its control: the view stays until the page lets go, and
    // the form is freed from the message loop after that call has returned.
    m_bWaitingToBeFreed = true;
    ++s_closedButNotFreed;
    m_browser.WhenLetGo(
        [](void* form) {
            try {
                win::uitask::Post([form] { delete static_cast<CFormGame*>(form); });
            } catch (...) {
                // No room for the task: the form stays to the process's end.
            }
        },
        this);
}

// Maps a part number to its control. Init and Layout use the result without a null check, so each
// value below TB_TITLE needs a case here; TB_TITLE itself is the label and gives null.
CUxImage* CFormGame::Image(TitleBarPart part) {
    switch (part) {
    case TB_BACKGROUND: return &m_background;
    case TB_CLOSE: return &m_closeButton;
    case TB_MAXIMIZE: return &m_maximizeButton;
    case TB_MINIMIZE: return &m_minimizeButton;
    case TB_MENU: return &m_menuButton;
    case TB_FORUM: return &m_forumButton;
    case TB_OFFICIAL: return &m_officialButton;
    case TB_PAY: return &m_payButton;
    case TB_SERVICE: return &m_serviceButton;
    case TB_LOGO: return &m_logo;
    default: return nullptr;
    }
}

bool CFormGame::Init(const std::wstring& gameUrl) {
    const LauncherIdentity& m = *m_host.identity;
    Create(m.m_szWindowClass, m.m_szTitle, m.m_hInstance);
    if (!m_hWnd) return false;
    form_styles::DropSystemFrame(m_hWnd, form_styles::kGameDropped);

    // Bottom to top, as they are painted.
    static const struct {
        TitleBarPart part;
        int bitmap;
        bool hand;
    } kImages[] = {{TB_BACKGROUND, IDB_GAME_TITLEBAR, false}, {TB_MINIMIZE, IDB_GAME_MINIMIZE, true},
                   {TB_CLOSE, IDB_GAME_CLOSE, true},          {TB_MAXIMIZE, IDB_GAME_MAXIMIZE, true},
                   {TB_MENU, IDB_GAME_MENU, true},            {TB_FORUM, IDB_GAME_FORUM, true},
                   {TB_OFFICIAL, IDB_GAME_OFFICIAL, true},    {TB_PAY, IDB_GAME_PAY, true},
                   {TB_SERVICE, IDB_GAME_SERVICE, true},      {TB_LOGO, IDB_GAME_LOGO, false}};
    HCURSOR hand = ::LoadCursorW(nullptr, IDC_HAND);
    for (const auto& i : kImages) {
        m_bitmaps[i.part].Reset(::LoadBitmapW(m.m_hInstance, MAKEINTRESOURCEW(i.bitmap)));
        CUxImage* image = Image(i.part);
        image->SetBitmap(m_bitmaps[i.part].Get());
        if (i.hand) image->m_hCursor = hand;
        image->m_bTransparent = true;
        AddControl(image);
    }
    m_titleLabel.SetOwner(m_hWnd);
    m_titleLabel.SetText(kProductTitle, true);
    AddControl(&m_titleLabel);

    m_browser.Create(m_hWnd, {308, 170, 910, 547}, L"about:blank");
    m_browser.m_notify.Add(this, &CFormGame::OnWebNotify);
    try {
        m_browser.Navigate(gameUrl);
    } catch (const win::ComError&) {
        // Out of memory for the address: the page stays empty.
    }
    return true;
}

void CFormGame::Layout() {
    RECT client = {};
    ::GetClientRect(m_hWnd, &client);
    // One size per image part, indexed by TitleBarPart; the label has no bitmap and so no entry.
    SIZE sizes[TB_TITLE];
    for (int p = 0; p < TB_TITLE; ++p) {
        const CUxImage* image = Image(static_cast<TitleBarPart>(p));
        sizes[p] = {image->GetWidth(), image->GetHeight()};
    }
    TitleBarLayout layout = ComputeTitleBarLayout(client.right - client.left, sizes);
    for (int p = 0; p < TB_TITLE; ++p) Image(static_cast<TitleBarPart>(p))->SetRect(layout.parts[p]);
    m_titleLabel.SetRect(layout.parts[TB_TITLE]);
    // The bar is as high as the background bitmap. With a client area of 1000 by 700 and a bitmap
    // 40 high, the view gets 1000 by 660 at (0, 40).
    int top = m_background.GetHeight();
    ::SetWindowPos(m_browser.m_hWnd, HWND_TOP, 0, top, client.right, client.bottom - top, SWP_SHOWWINDOW);
}

bool CFormGame::Maximize() { return Place(true); }

bool CFormGame::Restore() { return Place(false); }

// Shared by both states, so a later call also picks up a changed monitor or work area. False only
// when there is no window yet.
bool CFormGame::Place(bool maximised) {
    if (!m_hWnd) return false;
    MONITORINFO info = {};
    // GetMonitorInfoW fails unless the size is filled in first.
    info.cbSize = sizeof(info);
    // A monitor unplugged since gives way to the one the window is on, else the primary.
    if (!m_hMonitor || !::GetMonitorInfoW(m_hMonitor, &info)) {
        m_hMonitor = ::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY);
        if (!::GetMonitorInfoW(m_hMonitor, &info)) {
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &info.rcWork, 0);
            // Last resort, with only the primary work area known: the monitor is taken to start at
            // the origin and end where the work area ends. A work area of (0, 0, 1920, 1040) gives
            // a monitor of 1920 by 1040.
            info.rcMonitor = {0, 0, info.rcWork.right, info.rcWork.bottom};
        }
    }
    const RECT& m = info.rcMonitor;
    const RECT& w = info.rcWork;
    GameWindowPlace at = PlaceGameWindow({m.left, m.top, m.right, m.bottom}, {w.left, w.top, w.right, w.bottom},
                                         maximised, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top);
    ::SetWindowPos(m_hWnd, HWND_TOP, at.x, at.y, at.cx, at.cy, SWP_SHOWWINDOW);
    // Must follow the resize, because Layout measures the client area as it is now.
    Layout();
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    ::UpdateWindow(m_hWnd);
    m_bMaximized = maximised;
    return true;
}

bool CFormGame::OnLButtonDown(WPARAM flags, POINT point) {
    // Maximised, a press on the title bar moves nothing.
    return PressControl(flags, point, {&m_background, &m_titleLabel}, [this] {
        if (m_bMaximized) return;
        // Comparing the two rectangles relies on BeginDrag returning only once the move is over. A
        // plain click leaves them equal and the remembered monitor unchanged.
        RECT before = {}, after = {};
        ::GetWindowRect(m_hWnd, &before);
        BeginDrag();
        // Dragged to another monitor, the window keeps to that one from now on.
        ::GetWindowRect(m_hWnd, &after);
        if (!::EqualRect(&before, &after)) m_hMonitor = ::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST);
    });
}

bool CFormGame::OnLButtonUp(WPARAM flags, POINT point) {
    CUxBaseControl* hit = ReleaseControl(flags, point);
    if (hit == &m_closeButton) {
        Close();
    } else if (hit == &m_minimizeButton) {
        ::ShowWindow(m_hWnd, SW_MINIMIZE);
    } else if (hit == &m_maximizeButton) {
        if (m_bMaximized)
            Restore();
        else
            Maximize();
    } else if (hit == &m_menuButton) {
        return ShowMenu();
    } else if (hit == &m_forumButton) {
        OpenInInternetExplorer(TARNLET_FORUM_URL);
    } else if (hit == &m_officialButton) {
        OpenInInternetExplorer(TARNLET_OFFICIAL_URL);
    } else if (hit == &m_payButton) {
        OpenInInternetExplorer(m_host.payUrl().c_str());
    } else if (hit == &m_serviceButton) {
        OpenInInternetExplorer(TARNLET_SERVICE_URL);
    } else {
        return false;  // background, logo, title, or no control
    }
    return true;
}

bool CFormGame::OnMouseMove(WPARAM flags, POINT point) { return ForwardMouseMove(flags, point); }

bool CFormGame::OnLButtonDblClk(WPARAM, POINT point) {
    // Only the bare bar and the title toggle the size; a double click on a button or the logo is
    // left alone.
    CUxBaseControl* hit = HitTest(point);
    if (hit != &m_background && hit != &m_titleLabel) return false;
    if (m_bMaximized)
        Restore();
    else
        Maximize();
    return true;
}

bool CFormGame::ShowMenu() {
    win::Menu menu(::LoadMenuW(m_host.identity->m_hInstance, MAKEINTRESOURCEW(IDM_GAME_POPUP)));
    if (!menu) return false;
    win::Menu popup(::GetSubMenu(menu.Get(), 0));
    if (!popup) return false;
    ::RemoveMenu(menu.Get(), 0, MF_BYPOSITION);
    menu.Reset();
    POINT at = {m_menuButton.m_rect.left, m_menuButton.m_rect.bottom};
    ::ClientToScreen(m_hWnd, &at);
    bool autoRun = IsAutoRunEnabled();
    ::CheckMenuItem(popup.Get(), ID_MENU_AUTORUN, autoRun ? MF_CHECKED : MF_UNCHECKED);
    UINT command = static_cast<UINT>(
        ::TrackPopupMenu(popup.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr));
    popup.Reset();
    switch (command) {
    case ID_MENU_REFRESH:
        m_browser.Refresh();
        return true;
    case ID_MENU_CLEARCACHE:
        ClearUrlCache();
        ::MessageBoxW(m_hWnd, L"缓存清理完毕！", L"提示", MB_OK);
        return true;
    case ID_MENU_AUTORUN:
        SetAutoRun(!autoRun);
        return true;
    default:
        return false;
    }
}

void CFormGame::OnWebNotify(unsigned code, NotifyWParam, NotifyLParam lParam) {
    if (code == WN_DOCUMENT_COMPLETE) {
        std::wstring& server = m_host.settings->m_strGameServer;
        server = GameServerFromLocation(m_browser.GetLocationUrl(), server);
    } else if (code == WN_TITLE_CHANGE) {
        const wchar_t* text = reinterpret_cast<const wchar_t*>(lParam);
        m_titleLabel.SetText(GameTitle(text ? text : L""), true);
    } else if (code == WN_OPEN_OUTSIDE) {
        OpenInInternetExplorer(reinterpret_cast<const wchar_t*>(lParam));
    } else if (code == WN_WINDOW_CLOSING) {
        // As the close button, once the control's event has returned.
        LogEvent(L"the game page closed its window: back to the login window");
        ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    }
}

LRESULT CFormGame::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        Close();
        return 0;
    case WM_DESTROY:
        if (m_host.gameClosed) m_host.gameClosed(*this);
        return 0;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(wParam, MousePoint(lParam));
        return 0;
    default:
        // Back in front, the keys go to the game.
        return DefaultFormProc(hWnd, message, wParam, lParam, [this] { return m_browser.TakeFocus(); });
    }
}

BOOL CFormGame::PreTranslateMessage(MSG* pMsg) {
    // Lets through 0x100 to 0x109, the keyboard messages, including system keys such as
    // WM_SYSKEYDOWN (0x104). Mouse messages start at 0x200 and are never offered to the page from
    // here.
    if (!pMsg || pMsg->message < WM_KEYDOWN || pMsg->message > 0x109) return FALSE;
    return m_browser.PreTranslateMessage(pMsg) ? TRUE : FALSE;
}
