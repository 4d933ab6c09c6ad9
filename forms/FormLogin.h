// The login window: a colour-keyed skinned window around the login page.
#pragma once

#include <string>

#include "skin/UxForm.h"

class CFormLogin : public CUxForm {
public:
    CFormLogin();
    ~CFormLogin() override;

    bool OnLButtonDown(WPARAM flags, POINT point) override;
    bool OnLButtonUp(WPARAM flags, POINT point) override;
    bool OnMouseMove(WPARAM flags, POINT point) override;
    LRESULT WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Builds the window and its content; the window stays invisible.
    virtual bool Init();

    // The window only, never shown: the report-only runs close it to end.
    bool CreateHidden();
    // Shown, but off-screen and without a taskbar button, while the page loads.
    void ParkOffscreen();
    std::wstring GetGameUrl() const;
    // After the game window closed: the login page loads again.
    void ReloadLoginPage();

private:
    // The window of the shared class with the login window's styles.
    bool CreateLoginWindow();

    bool m_bRetrying;
    std::wstring m_strGameUrl;
    bool m_bReturnedFromGame;
};
