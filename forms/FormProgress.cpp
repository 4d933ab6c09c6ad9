/*
 * Builds and drives a small skinned window that follows a download and then, if it fails, gives
 * the reason. Init creates the window once and leaves it hidden; ShowDownloading brings it up at
 * zero, SetPercent moves it on, and ShowFailure turns the same controls into an error view. Those
 * three do nothing without a window handle, which WM_DESTROY clears. What a click or a close does
 * is left to the callbacks m_pfnButton and m_pfnDetail, so the window never hides or destroys
 * itself here.
 */
#include "forms/FormProgress.h"

#include "forms/Clicks.h"
#include "forms/FormStyles.h"
#include "forms/FormsHost.h"
#include "forms/LoginMessages.h"
#include "net/UpgradeTexts.h"
#include "res/resource.h"
#include "state/LaunchSettings.h"

namespace {
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kMuted = RGB(0x9f, 0xb0, 0xd0);
// The login window's colour for a problem.
const COLORREF kProblem = RGB(255, 255, 0);
// The rectangles below are fixed to this size: the text runs from 30 to 390, a margin of 30 on
// both sides of 420, and the 100 wide button is centred, with 160 left on either side.
const int kWidth = 420, kHeight = 200;
const RECT kHeadlineRect = {30, 58, 390, 82};
const RECT kBarRect = {30, 94, 390, 110};
const RECT kDetailRect = {30, 118, 390, 140};
// A failure's reason takes the bar's place, under the headline.
const RECT kReasonRect = {30, 96, 390, 140};
const RECT kButtonRect = {160, 152, 260, 180};
}  // namespace

CFormProgress::CFormProgress(const FormsHost& host) : m_host(host) {}

CFormProgress::~CFormProgress() = default;

bool CFormProgress::Init() {
    if (m_hWnd) return true;
    const LauncherIdentity& m = *m_host.identity;
    SetRect(0, 0, kWidth, kHeight);
    if (!Create(m.m_szWindowClass, m.m_szTitle, m.m_hInstance)) return false;
    // As the login window: no frame, a system menu and a taskbar button.
    form_styles::DropSystemFrame(m_hWnd, form_styles::kLoginDropped);
    form_styles::MakeLayeredSkin(m_hWnd, m_host.settings->m_nTopMost == 1, WS_EX_APPWINDOW);

    // The controls are given only the handles, so the members keep the bitmaps for as long as the
    // form lives. Both button faces are loaded now, and later changes merely swap the handle.
    m_bmpBackground.Reset(::LoadBitmapW(m.m_hInstance, MAKEINTRESOURCEW(IDB_PROGRESS_BACKGROUND)));
    m_bmpCancel.Reset(::LoadBitmapW(m.m_hInstance, MAKEINTRESOURCEW(IDB_PROGRESS_CANCEL)));
    m_bmpBack.Reset(::LoadBitmapW(m.m_hInstance, MAKEINTRESOURCEW(IDB_PROGRESS_BACK)));
    m_background.SetBitmap(m_bmpBackground.Get());
    m_background.SetRect({0, 0, m_background.m_nWidth, m_background.m_nHeight});
    AddControl(&m_background);

    auto addLabel = [&](CUxLabel& label, RECT rect, int height) {
        label.SetRect(rect);
        label.SetFontHeight(height, false);
        AddControl(&label);
    };
    addLabel(m_headline, kHeadlineRect, 18);
    m_bar.SetRect(kBarRect);
    AddControl(&m_bar);
    addLabel(m_detail, kDetailRect, 15);

    m_button.SetBitmap(m_bmpCancel.Get());
    m_button.SetRect(kButtonRect);
    m_button.m_bTransparent = true;
    m_button.m_hCursor = ::LoadCursorW(nullptr, IDC_HAND);
    AddControl(&m_button);
    return true;
}

// Sets again everything ShowFailure changes (colours, the detail's place, the bar, the button's
// face), so a download can follow a failure in the same window.
void CFormProgress::ShowDownloading(const std::wstring& version) {
    if (!m_hWnd) return;
    m_headline.SetTextColor(kWhite, false);
    m_headline.SetText(UpgradeDownloadingText(version), false);
    m_detail.SetRect(kDetailRect);
    m_detail.SetTextColor(kMuted, false);
    m_detail.SetText(UpgradePercentText(0), false);
    m_bar.SetVisible(true, false);
    m_bar.SetPercent(0, false);
    m_button.SetBitmap(m_bmpCancel.Get());
    UpdateWindowText();
    Show(SW_SHOWNORMAL);
    ::SetForegroundWindow(m_hWnd);
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CFormProgress::SetPercent(int percent) {
    if (!m_hWnd) return;
    m_bar.SetPercent(percent, true);
    // The percent is read back from the bar, so that text and bar agree whatever value the bar
    // settled on.
    m_detail.SetText(UpgradePercentText(m_bar.GetPercent()), true);
    UpdateWindowText();
}

void CFormProgress::ShowFailure(const std::wstring& headline, const std::wstring& reason) {
    if (!m_hWnd) return;
    m_headline.SetTextColor(kProblem, false);
    m_headline.SetText(headline, false);
    // This rectangle starts at 96, inside the bar's 94 to 110, so the bar has to be hidden below
    // or the two would overlap.
    m_detail.SetRect(kReasonRect);
    m_detail.SetTextColor(kWhite, false);
    m_detail.SetText(reason, false);
    m_bar.SetVisible(false, false);
    m_button.SetBitmap(m_bmpBack.Get());
    UpdateWindowText();
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CFormProgress::Hide() {
    if (m_hWnd) ::ShowWindow(m_hWnd, SW_HIDE);
}

bool CFormProgress::IsShown() const { return m_hWnd && ::IsWindowVisible(m_hWnd); }

// Joins the two labels as they stand, so it must run after both have their new text.
void CFormProgress::UpdateWindowText() {
    std::wstring text = m_headline.GetText() + L" " + m_detail.GetText();
    ::SetWindowTextW(m_hWnd, text.c_str());
}

bool CFormProgress::OnLButtonDown(WPARAM flags, POINT point) { return PressControl(flags, point, {&m_background}); }

bool CFormProgress::OnLButtonUp(WPARAM flags, POINT point) {
    return RunClick(ReleaseControl(flags, point), {{&m_button, m_pfnButton}, {&m_detail, m_pfnDetail}});
}

bool CFormProgress::OnMouseMove(WPARAM flags, POINT point) { return ForwardMouseMove(flags, point); }

LRESULT CFormProgress::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Returning 0 without the default handling keeps the window alive; only the callback decides
    // what happens to it.
    case WM_CLOSE:
        // Closing the window is the button: cancel, or back to the login window.
        if (m_pfnButton) m_pfnButton();
        return 0;
    // The end of the launcher belongs to the login window, so the message is passed on there.
    case WM_CLOSELAUNCHER:
        ::PostMessageW(m_host.loginWindow(), WM_CLOSELAUNCHER, 0, 0);
        return 0;
    case WM_DESTROY:
        m_hWnd = nullptr;
        return 0;
    default:
        return DefaultFormProc(hWnd, message, wParam, lParam);
    }
}

BOOL CFormProgress::PreTranslateMessage(MSG*) { return FALSE; }
