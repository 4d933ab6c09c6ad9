// The game window: a title bar with links and a menu above the game page.
#pragma once

#include <string>

#include "browser/BrowserView.h"
#include "forms/FormsHost.h"
#include "forms/TitleBarLayout.h"
#include "skin/UxForm.h"
#include "skin/UxImage.h"
#include "skin/UxLabel.h"
#include "win/Handles.h"

class CFormGame : public CUxForm {
public:
    // The host is kept by reference: it outlives the form.
    explicit CFormGame(const FormsHost& host);
    ~CFormGame() override;

    bool OnLButtonDown(WPARAM flags, POINT point) override;
    bool OnLButtonUp(WPARAM flags, POINT point) override;
    bool OnMouseMove(WPARAM flags, POINT point) override;
    LRESULT WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    virtual bool OnLButtonDblClk(WPARAM flags, POINT point);
    // Creates the window with its skin and browser and opens the game address; it
    // stays invisible until Maximize.
    virtual bool Init(const std::wstring& gameUrl);

    // The monitor the window keeps to; null means the primary one.
    void KeepToMonitor(HMONITOR monitor) { m_hMonitor = monitor; }
    // Covers the work area of its monitor.
    bool Maximize();
    // 1250 by 700, centred on the work area of its monitor.
    bool Restore();
    void Layout();
    bool ShowMenu();
    void OnWebNotify(unsigned code, NotifyWParam wParam, NotifyLParam lParam);
    // For a form made with new whose window exists: the form frees itself once its
    // window has gone and the last of its own messages has returned, or later, when
    // a page still holds its view then, once the page has let go.
    void FreeWhenClosed() { m_bFreeWhenClosed = true; }
    // Forms handed their own end whose window has gone and that are not freed yet.
    static size_t ClosedButNotFreed();

    CUxImage m_background;
    CUxImage m_closeButton;
    CUxImage m_minimizeButton;
    CUxImage m_maximizeButton;
    CUxImage m_menuButton;
    CUxImage m_forumButton;
    CUxImage m_officialButton;
    CUxImage m_payButton;
    CUxImage m_serviceButton;
    CUxImage m_logo;
    CUxLabel m_titleLabel;
    CBrowserView m_browser;
    bool m_bMaximized;

protected:
    void OnFinalMessage() override;

private:
    const FormsHost& m_host;
    // The form's images in TitleBarPart order, with the bitmaps they show.
    CUxImage* Image(TitleBarPart part);
    // Sizes and places the window on its monitor, maximised or restored.
    bool Place(bool maximised);
    HMONITOR m_hMonitor = nullptr;
    win::Bitmap m_bitmaps[TB_TITLE];
    bool m_bFreeWhenClosed = false;
    // Counted in ClosedButNotFreed.
    bool m_bWaitingToBeFreed = false;
};
