#include "forms/FormLogin.h"

#include "app/GlobalModule.h"
#include "app/MainWindow.h"

namespace {
const COLORREF kColorKey = RGB(255, 128, 255);
}  // namespace

CFormLogin::CFormLogin() : m_bRetrying(false), m_bReturnedFromGame(false) {}

CFormLogin::~CFormLogin() = default;

bool CFormLogin::CreateLoginWindow() {
    CGlobalModule& m = g_GlobalModule;
    Create(m.m_szWindowClass, m.m_szTitle, m.m_hInstance);
    if (!m_hWnd) return false;
    // WS_POPUP, the frame bits, the box bits and 0x80 go; WS_SYSMENU and WS_MINIMIZEBOX come.
    LONG_PTR style = (::GetWindowLongPtrW(m_hWnd, GWL_STYLE) & 0x7F30FF7F) | 0x000A0000;
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, style);
    return true;
}

bool CFormLogin::Init() {
    CGlobalModule& m = g_GlobalModule;
    if (!CreateLoginWindow()) return false;
    LONG_PTR ex = (::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(0x181)) | WS_EX_LAYERED;
    if (m.m_nTopMost == 1) ex |= WS_EX_TOPMOST;
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, ex);
    ::SetLayeredWindowAttributes(m_hWnd, kColorKey, 0, LWA_COLORKEY);
    return true;
}

bool CFormLogin::CreateHidden() {
    if (!CreateLoginWindow()) return false;
    LONG_PTR ex = (::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(0x40101)) | WS_EX_TOOLWINDOW;
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, ex);
    return true;
}

void CFormLogin::ParkOffscreen() {
    if (!m_hWnd) return;
    LONG_PTR ex = (::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW;
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, ex);
    HWND after = g_GlobalModule.m_nTopMost == 1 ? HWND_TOPMOST : HWND_TOP;
    ::SetWindowPos(m_hWnd, after, -2000, -2000, 0, 0, SWP_SHOWWINDOW | SWP_NOSIZE);
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    ::UpdateWindow(m_hWnd);
}

std::wstring CFormLogin::GetGameUrl() const { return m_strGameUrl; }

void CFormLogin::ReloadLoginPage() { m_bReturnedFromGame = true; }

bool CFormLogin::OnLButtonDown(WPARAM flags, POINT point) {
    CUxBaseControl* hit = HitTest(point);
    if (!hit) return false;
    return hit->OnLButtonDown(flags, point);
}

bool CFormLogin::OnLButtonUp(WPARAM flags, POINT point) {
    CUxBaseControl* hit = HitTest(point);
    if (!hit) return false;
    hit->OnLButtonUp(flags, point);
    return false;
}

bool CFormLogin::OnMouseMove(WPARAM flags, POINT point) { return ForwardMouseMove(flags, point); }

LRESULT CFormLogin::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    case WM_PAINT:
        return OnPaintMessage();
    case WM_CLOSELAUNCHER:
        Close();
        return 0;
    default:
        if (RouteMouseMessage(message, wParam, lParam)) return 0;
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    }
}

BOOL CFormLogin::PreTranslateMessage(MSG*) { return FALSE; }
