// The login window: a colour-keyed skinned window around the login page.
#pragma once

#include <string>

#include "browser/BrowserView.h"
#include "skin/UxForm.h"
#include "skin/UxImage.h"
#include "skin/UxLabel.h"
#include "win/Handles.h"

class CFormLogin : public CUxForm {
public:
    CFormLogin();
    ~CFormLogin() override;

    bool OnLButtonDown(WPARAM flags, POINT point) override;
    bool OnLButtonUp(WPARAM flags, POINT point) override;
    bool OnMouseMove(WPARAM flags, POINT point) override;
    LRESULT WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Builds the window and its content and starts loading the login page; the
    // window stays invisible.
    virtual bool Init();

    // The window only, never shown: the report-only runs close it to end.
    bool CreateHidden();
    // Shown, but off-screen and without a taskbar button, while the page loads; if
    // the page is slow, the connecting text takes its place soon after the start.
    void ParkOffscreen();
    // Still parked: the skin comes into view at once, with the connecting text in
    // place of the page (another start asks for the window).
    void ShowConnecting();
    // Brings the window into view with the page, or with the network-problem message.
    void ShowNetworkCheckResult(bool failed);
    void OnWebNotify(unsigned code, NotifyWParam wParam, NotifyLParam lParam);
    // The value of the page's last text or hidden input named "username".
    void ExtractUserName();
    std::wstring GetGameUrl() const;
    // After the game window closed: the login page loads again.
    void ReloadLoginPage();
    // The window is back after the game: a problem the page had meanwhile shows now.
    void OnBackFromGame();

    CUxImage m_background;
    CUxImage m_closeButton;
    CUxImage m_minimizeButton;
    CBrowserView m_browser;
    CUxLabel m_statusLabel;

private:
    // The window of the shared class with the login window's styles.
    bool CreateLoginWindow();
    // Every load of the login address, each with its own time limit.
    void NavigateToLogin();
    // The login page itself could not be had: the network-problem message, unless
    // the game is open, or was left again and no check was asked for since.
    void OnLoginPageFailed();
    void EndLoginTimeout();
    // No answer in time: the load ends and the network problem shows.
    void OnLoginTimeout();
    // Centred on the work area with a taskbar button, or left where it is once in view.
    void BringIntoView();

    bool m_bRetrying;
    std::wstring m_strGameUrl;
    bool m_bReturnedFromGame;
    // The hidden page failed while the game window was open.
    bool m_bProblemWhileInGame;
    // A check the player asked for (or the reload after such a problem): its result
    // shows even after the return from the game.
    bool m_bRecheckPending;
    // The window is in view (connecting, page or problem): results keep it where it is.
    bool m_bInView;
    win::Bitmap m_bmpClose, m_bmpMinimize;
};
