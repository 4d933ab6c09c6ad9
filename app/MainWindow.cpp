#include "app/MainWindow.h"

#include <vector>

#include "app/GlobalModule.h"
#include "forms/FormGame.h"

namespace {

// Game forms whose window is gone. They are freed from the message loop, never
// from inside their own window procedure: a close button destroys the window from
// within the form's OnLButtonUp, which still runs on the object afterwards.
std::vector<CFormGame*> s_retiredGames;
// How many calls into a game form's WindowProc are on the stack.
int s_gameDispatchDepth = 0;

void ReleaseRetiredGames() {
    if (s_gameDispatchDepth != 0) return;
    std::vector<CFormGame*> retired;
    retired.swap(s_retiredGames);
    for (CFormGame* form : retired) delete form;
}

LRESULT EnterGame() {
    CGlobalModule& m = g_GlobalModule;
    if (m.m_pFormGame) {
        // One game window at a time: bring back the one that is open.
        ::SetForegroundWindow(m.m_pFormGame->GetHwnd());
        return 0;
    }
    CFormGame* game = new CFormGame();
    m.m_pFormGame = game;
    game->SetRect(0, 0, 1250, 700);
    if (!game->Init(m.m_formLogin.GetGameUrl())) {
        // No game window could be made: stay on the login window.
        m.m_pFormGame = nullptr;
        delete game;
        return 0;
    }
    game->Maximize();
    ::ShowWindow(m.m_formLogin.GetHwnd(), SW_HIDE);
    return 0;
}

LRESULT GameWindowDestroyed() {
    CGlobalModule& m = g_GlobalModule;
    s_retiredGames.push_back(m.m_pFormGame);
    m.m_pFormGame = nullptr;
    HWND login = m.m_formLogin.GetHwnd();
    ::PostMessageW(login, WM_RELEASEGAMEFORMS, 0, 0);
    m.m_formLogin.ReloadLoginPage();
    ::SetWindowPos(login, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
    ::ShowWindow(login, SW_SHOWNA);
    ::SetForegroundWindow(login);
    m.m_formLogin.Invalidate();
    return 0;
}

}  // namespace

void RegisterMainWindowClass(HINSTANCE hInstance) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = hInstance;
    wc.hIcon = ::LoadIconW(hInstance, MAKEINTRESOURCEW(151));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = g_GlobalModule.m_szWindowClass;
    ::RegisterClassExW(&wc);
}

LRESULT CALLBACK MainWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CGlobalModule& m = g_GlobalModule;
    if (message == WM_ENTERGAME) return EnterGame();
    if (hWnd && hWnd == m.m_formLogin.GetHwnd()) {
        if (message == WM_RELEASEGAMEFORMS) {
            ReleaseRetiredGames();
            return 0;
        }
        return m.m_formLogin.WindowProc(hWnd, message, wParam, lParam);
    }
    if (m.m_pFormGame && hWnd && hWnd == m.m_pFormGame->GetHwnd()) {
        if (message == WM_DESTROY) return GameWindowDestroyed();
        ++s_gameDispatchDepth;
        LRESULT result = m.m_pFormGame->WindowProc(hWnd, message, wParam, lParam);
        --s_gameDispatchDepth;
        return result;
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}
