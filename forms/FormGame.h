// The game window: a title bar with links and a menu above the game page.
#pragma once

#include <string>

#include "skin/UxForm.h"

class CFormGame : public CUxForm {
public:
    CFormGame();
    ~CFormGame() override;

    bool OnLButtonDown(WPARAM flags, POINT point) override;
    bool OnLButtonUp(WPARAM flags, POINT point) override;
    bool OnMouseMove(WPARAM flags, POINT point) override;
    LRESULT WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    virtual bool OnLButtonDblClk(WPARAM flags, POINT point);
    // Creates the window for the game address; it stays invisible until Maximize.
    virtual bool Init(const std::wstring& gameUrl);

    // Covers the work area.
    bool Maximize();
    // 1250 by 700, centred on the work area.
    bool Restore();
    void Layout();

private:
    bool m_bMaximized;
};
