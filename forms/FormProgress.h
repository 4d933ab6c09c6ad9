// The upgrade's progress window: a small skinned window in the login window's look
// with the version being downloaded, a bar, the percent and one button (cancel while
// downloading, back to the login window after a failure).
#pragma once

#include <string>

#include "forms/FormsHost.h"
#include "skin/UxForm.h"
#include "skin/UxImage.h"
#include "skin/UxLabel.h"
#include "skin/UxProgressBar.h"
#include "win/Handles.h"

class CFormProgress : public CUxForm {
public:
    // The host is kept by reference: it outlives the form.
    explicit CFormProgress(const FormsHost& host);
    ~CFormProgress() override;

    bool OnLButtonDown(WPARAM flags, POINT point) override;
    bool OnLButtonUp(WPARAM flags, POINT point) override;
    bool OnMouseMove(WPARAM flags, POINT point) override;
    LRESULT WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Builds the window and its content once; it stays invisible. True when it exists.
    bool Init();
    // Centred and in front, at 0 %.
    void ShowDownloading(const std::wstring& version);
    void SetPercent(int percent);
    // The failure in the login window's problem yellow (UpgradeFailedText) and why,
    // with the button back.
    void ShowFailure(const std::wstring& headline, const std::wstring& reason);
    void Hide();
    bool IsShown() const;

    // Run on a click of the button and on WM_CLOSE; set by the upgrade.
    void (*m_pfnButton)() = nullptr;
    // Run on a click of the text under the headline, when set.
    void (*m_pfnDetail)() = nullptr;

    CUxImage m_background;
    CUxLabel m_headline;
    CUxProgressBar m_bar;
    CUxLabel m_detail;
    CUxImage m_button;

private:
    const FormsHost& m_host;
    // The window text says what the window shows (the taskbar button carries it).
    void UpdateWindowText();

    win::Bitmap m_bmpBackground, m_bmpCancel, m_bmpBack;
};
