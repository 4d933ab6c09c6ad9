#include "skin/UxForm.h"

#include "state/Brand.h"

CUxForm::CUxForm() : m_hWnd(nullptr) {}

CUxForm::~CUxForm() {
    // A window that outlives its form falls back to the default handling rather than
    // reach a freed object.
    if (m_hWnd && ::IsWindow(m_hWnd) &&
        ::GetWindowLongPtrW(m_hWnd, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
        ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
    m_controls.clear();
    m_hWnd = nullptr;
}

bool CUxForm::OnLButtonDown(WPARAM, POINT) { return true; }

bool CUxForm::OnMouseMove(WPARAM, POINT) { return true; }

void CUxForm::Paint(HDC hdc) {
    for (CUxBaseControl* control : m_controls) control->Paint(hdc);
}

bool CUxForm::AddControl(CUxBaseControl* control) {
    control->SetOwner(m_hWnd);
    m_controls.push_back(control);
    return true;
}

bool CUxForm::Create(const wchar_t* className, const wchar_t* windowName, HINSTANCE instance) {
    if (m_hWnd) return true;
    m_bWindowGone = false;
    // FormWindowProc takes the form from the creation data at WM_NCCREATE.
    HWND made = ::CreateWindowExW(0, className, windowName, WS_POPUP, m_rect.left, m_rect.top,
                                  m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, nullptr, nullptr, instance, this);
    // A class whose procedure does not route to forms leaves it to be set here.
    m_hWnd = made;
    if (!m_hWnd) return false;
    ::SetWindowTextW(m_hWnd, kProductTitle);
    return true;
}

POINT CentredOnWorkArea(HWND window, int width, int height) {
    RECT work = {};
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    HMONITOR monitor = ::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
    // The primary's as the system keeps it (Wine answers SPI_SETWORKAREA only there).
    if (monitor && ::GetMonitorInfoW(monitor, &info) && !(info.dwFlags & MONITORINFOF_PRIMARY))
        work = info.rcWork;
    else
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // From the work area's own edges: a taskbar on the left or at the top moves it.
    return {work.left + ((work.right - work.left) - width) / 2, work.top + ((work.bottom - work.top) - height) / 2};
}

bool CUxForm::Show(int showCommand) {
    if (!m_hWnd) return false;
    RECT client = {};
    ::GetClientRect(m_hWnd, &client);
    POINT at = CentredOnWorkArea(m_hWnd, client.right - client.left, client.bottom - client.top);
    ::SetWindowPos(m_hWnd, HWND_TOP, at.x, at.y, 0, 0, SWP_SHOWWINDOW | SWP_NOSIZE);
    ::ShowWindow(m_hWnd, showCommand);
    ::UpdateWindow(m_hWnd);
    return true;
}

bool CUxForm::Close() {
    if (m_hWnd) ::DestroyWindow(m_hWnd);
    return true;
}

HWND CUxForm::GetHwnd() const { return m_hWnd; }

LRESULT CUxForm::WindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

void CUxForm::OnFinalMessage() {}

LRESULT CALLBACK CUxForm::FormWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* form = create ? static_cast<CUxForm*>(create->lpCreateParams) : nullptr;
        if (form) {
            ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
            form->m_hWnd = hWnd;
        }
    }
    auto* form = reinterpret_cast<CUxForm*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (!form) return ::DefWindowProcW(hWnd, message, wParam, lParam);
    ++form->m_nMessagesOnStack;
    LRESULT result;
    try {
        result = form->WindowProc(hWnd, message, wParam, lParam);
    } catch (...) {
        // A failed message (out of memory for a text, say) gets the default answer.
        result = ::DefWindowProcW(hWnd, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        // The system sends this window nothing after it.
        ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
        form->m_hWnd = nullptr;
        form->m_bWindowGone = true;
    }
    if (--form->m_nMessagesOnStack == 0 && form->m_bWindowGone) {
        form->m_bWindowGone = false;
        form->OnFinalMessage();  // may free the form
    }
    return result;
}

BOOL CUxForm::PreTranslateMessage(MSG*) { return FALSE; }

CUxBaseControl* CUxForm::HitTest(POINT point) const {
    // Paint draws the list forwards, so the last control lies on top; searching backwards finds it
    // first where rectangles overlap.
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        RECT r = (*it)->m_rect;
        if (::PtInRect(&r, point)) return *it;
    }
    return nullptr;
}

void CUxForm::SetRect(int x, int y, int width, int height) {
    RECT r = {x, y, x + width, y + height};
    SetRect(r);
}

void CUxForm::Invalidate() {
    RECT client = {0, 0, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top};
    ::RedrawWindow(m_hWnd, &client, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

POINT CUxForm::MousePoint(LPARAM lParam) {
    // The low half is x and the high half y: 0x00280064 gives (100, 40).
    return {static_cast<LONG>(LOWORD(lParam)), static_cast<LONG>(HIWORD(lParam))};
}

bool CUxForm::RouteMouseMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    POINT point = MousePoint(lParam);
    switch (message) {
    // The handler's result is dropped: a routed message counts as handled, so DefaultFormProc
    // answers 0 without calling DefWindowProcW.
    case WM_MOUSEMOVE: OnMouseMove(wParam, point); return true;
    case WM_LBUTTONDOWN: OnLButtonDown(wParam, point); return true;
    case WM_LBUTTONUP: OnLButtonUp(wParam, point); return true;
    default: return false;
    }
}

bool CUxForm::ForwardMouseMove(WPARAM flags, POINT point) {
    CUxBaseControl* hit = HitTest(point);
    return hit ? hit->OnMouseMove(flags, point) : false;
}

bool CUxForm::PressControl(WPARAM flags, POINT point, std::initializer_list<const CUxBaseControl*> dragAreas) {
    return PressControl(flags, point, dragAreas, [this] { BeginDrag(); });
}

CUxBaseControl* CUxForm::ReleaseControl(WPARAM flags, POINT point) {
    CUxBaseControl* hit = HitTest(point);
    if (hit) hit->OnLButtonUp(flags, point);
    return hit;
}

// A mouse move from the caption's hit code: Wine moves nothing for SC_MOVE + 1 (the
// client's code), Windows moves the window for either.
void CUxForm::BeginDrag() { ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0); }

LRESULT CUxForm::OnPaintMessage() {
    PAINTSTRUCT ps = {};
    // BeginPaint also validates the update region, without which WM_PAINT would keep coming back.
    HDC hdc = ::BeginPaint(m_hWnd, &ps);
    if (hdc) Paint(hdc);
    ::EndPaint(m_hWnd, &ps);
    return 0;
}

LRESULT CUxForm::DefaultFormProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // With no page to take the keys, WM_ACTIVATE falls through to DefWindowProcW.
    return DefaultFormProc(hWnd, message, wParam, lParam, [] { return false; });
}
