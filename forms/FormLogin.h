// The login window: a colour-keyed skinned window around the login page.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "browser/BrowserView.h"
#include "forms/FormsHost.h"
#include "forms/LoginStates.h"
#include "skin/UxForm.h"
#include "skin/UxImage.h"
#include "skin/UxLabel.h"
#include "win/Handles.h"

class CFormLogin : public CUxForm {
public:
    // The host is kept by reference: it outlives the form.
    explicit CFormLogin(const FormsHost& host);
    ~CFormLogin() override;

    bool OnLButtonDown(WPARAM flags, POINT point) override;
    bool OnLButtonUp(WPARAM flags, POINT point) override;
    bool OnMouseMove(WPARAM flags, POINT point) override;
    LRESULT WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Builds the window and its skin; the window stays invisible until Start, which
    // adds the browser.
    virtual bool Init();
    // Init's two halves, for a start that reads what the skin is made from (the
    // settings) once the window exists: the window, then its skin.
    bool MakeWindow();
    void MakeSkin();

    // The window only, never shown: the report-only runs close it to end.
    bool CreateHidden();
    // The window comes up with its skin and the login page loads; the connecting
    // text comes if the page has not completed soon after the start.
    void Start();
    // The login address is composed (this start's record is saved): its page loads.
    void OnAddressReady();
    // Another start asks for the window: the connecting text at once while the page loads.
    void OnSecondStart();
    void OnWebNotify(unsigned code, NotifyWParam wParam, NotifyLParam lParam);
    // The value of the page's last text or hidden input named "username".
    void ExtractUserName();
    std::wstring GetGameUrl() const;
    // The upgrade to `version` offered in this window's box, which holds the UI thread
    // until it is closed; false when the window went meanwhile.
    bool OfferUpgrade(const std::wstring& version);
    // The game window opened on the kept address: this window goes behind it.
    void OnGameEntered();
    // The game window closed: this window comes back and the login page loads again.
    void OnGameClosed();
    LoginState State() const { return m_state; }

    CUxImage m_background;
    CUxImage m_closeButton;
    CUxImage m_minimizeButton;
    CBrowserView m_browser;
    CUxLabel m_statusLabel;

private:
    // The window of the shared class with the login window's styles.
    bool CreateLoginWindow();
    // Every event goes through here; one that comes while another is handled (the
    // browser reports some inside Navigate) waits for it.
    void Dispatch(LoginEvent event);
    void Carry(std::uint32_t actions);
    // Every load of the login address.
    void NavigateToLogin();
    void CreateBrowser();
    void PlacePage(bool inPlace);
    void ShowSkinCentred();
    void ShowInPlace();

    const FormsHost& m_host;
    LoginState m_state;
    std::deque<LoginEvent> m_pending;
    bool m_bDispatching;
    // The entry address the page last asked for, kept when the game window is to open on it.
    std::wstring m_strEntryUrl;
    std::wstring m_strGameUrl;
    win::Bitmap m_bmpClose, m_bmpMinimize;
};
