#include "forms/FormGame.h"

#include "app/GlobalModule.h"

CFormGame::CFormGame() : m_bMaximized(false) {}

CFormGame::~CFormGame() = default;

bool CFormGame::Init(const std::wstring& gameUrl) {
    CGlobalModule& m = g_GlobalModule;
    Create(m.m_szWindowClass, m.m_szTitle, m.m_hInstance);
    if (!m_hWnd) return false;
    // WS_BORDER, WS_DLGFRAME, WS_THICKFRAME and WS_MAXIMIZEBOX go; WS_POPUP stays.
    LONG_PTR style = (::GetWindowLongPtrW(m_hWnd, GWL_STYLE) & 0xFF3AFFFF) | 0x000A0000;
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, style);
    return true;
}

void CFormGame::Layout() {}

bool CFormGame::Maximize() {
    if (!m_hWnd) return false;
    RECT work = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, work.right, work.bottom, SWP_SHOWWINDOW);
    Layout();
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    ::UpdateWindow(m_hWnd);
    m_bMaximized = true;
    return true;
}

bool CFormGame::Restore() {
    if (!m_hWnd) return false;
    RECT work = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    int w = m_rect.right - m_rect.left;
    int h = m_rect.bottom - m_rect.top;
    ::SetWindowPos(m_hWnd, HWND_TOP, (work.right - w) / 2, (work.bottom - h) / 2, w, h, SWP_SHOWWINDOW);
    Layout();
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    ::UpdateWindow(m_hWnd);
    m_bMaximized = false;
    return true;
}

bool CFormGame::OnLButtonDown(WPARAM flags, POINT point) {
    CUxBaseControl* hit = HitTest(point);
    if (!hit) return false;
    return hit->OnLButtonDown(flags, point);
}

bool CFormGame::OnLButtonUp(WPARAM flags, POINT point) {
    CUxBaseControl* hit = HitTest(point);
    if (!hit) return false;
    hit->OnLButtonUp(flags, point);
    return false;
}

bool CFormGame::OnMouseMove(WPARAM flags, POINT point) { return ForwardMouseMove(flags, point); }

bool CFormGame::OnLButtonDblClk(WPARAM, POINT) { return false; }

LRESULT CFormGame::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        return OnPaintMessage();
    case WM_CLOSE:
        Close();
        return 0;
    case WM_LBUTTONDBLCLK: {
        POINT point = {static_cast<LONG>(LOWORD(lParam)), static_cast<LONG>(HIWORD(lParam))};
        OnLButtonDblClk(wParam, point);
        return 0;
    }
    default:
        if (RouteMouseMessage(message, wParam, lParam)) return 0;
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    }
}

BOOL CFormGame::PreTranslateMessage(MSG*) { return FALSE; }
