#include "app/MainWindow.h"

#include <vector>

#include "app/GlobalModule.h"
#include "forms/FormGame.h"
#include "res/resource.h"
#include "state/Log.h"
#include "win/UiTask.h"

namespace {

// The launcher is ending: a game window that goes now brings nothing back.
bool s_exiting = false;

std::vector<WindowHandler>& Handlers() {
    // Built on first use: handlers are added during static construction.
    static std::vector<WindowHandler> handlers;
    return handlers;
}

LRESULT EnterGame() {
    CGlobalModule& m = *g_pGlobalModule;
    if (m.m_pFormGame) {
        // One game window at a time: bring back the one that is open, minimised or not.
        HWND game = m.m_pFormGame->GetHwnd();
        if (::IsIconic(game)) ::ShowWindow(game, SW_RESTORE);
        ::SetForegroundWindow(game);
        return 0;
    }
    s_exiting = false;
    CFormGame* game = new CFormGame(m.m_formsHost);
    m.m_pFormGame = game;
    game->SetRect(0, 0, 1250, 700);
    if (!game->Init(m.m_formLogin.GetGameUrl())) {
        // No game window could be made: stay on the login window.
        m.m_pFormGame = nullptr;
        delete game;
        return 0;
    }
    // From here the form ends with its window; m_pFormGame only names it until then.
    game->FreeWhenClosed();
    // The player's monitor is the one that shows the login window; one parked
    // off-screen counts as on the primary.
    game->KeepToMonitor(::MonitorFromWindow(m.m_formLogin.GetHwnd(), MONITOR_DEFAULTTOPRIMARY));
    game->Maximize();
    LogEvent(L"game entered: " + AddressWithoutQuery(m.m_formLogin.GetGameUrl()));
    m.m_formLogin.OnGameEntered();
    return 0;
}

}  // namespace

void GameWindowClosed(CFormGame& form) {
    CGlobalModule& m = *g_pGlobalModule;
    // Only the game window the launcher opened brings the login window back.
    if (&form != m.m_pFormGame) return;
    m.m_pFormGame = nullptr;
    if (!s_exiting) m.m_formLogin.OnGameClosed();
}

void LoginWindowClosing() {
    CGlobalModule& m = *g_pGlobalModule;
    s_exiting = true;
    if (m.m_pFormGame && m.m_pFormGame->GetHwnd()) ::DestroyWindow(m.m_pFormGame->GetHwnd());
}

size_t RetiredGameForms() { return CFormGame::ClosedButNotFreed(); }

void AddWindowHandler(WindowHandler handler) { Handlers().push_back(handler); }

void RegisterMainWindowClass(HINSTANCE hInstance) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = hInstance;
    wc.hIcon = ::LoadIconW(hInstance, MAKEINTRESOURCEW(IDI_LAUNCHER));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = g_pGlobalModule->m_szWindowClass;
    ::RegisterClassExW(&wc);
}

namespace {

LRESULT RouteMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The parts with messages of their own first (the global module adds them).
    LRESULT handled = 0;
    for (WindowHandler handler : Handlers())
        if (handler(hWnd, message, wParam, lParam, handled)) return handled;
    if (message == WM_ENTERGAME) return EnterGame();
    // The rest is the form's whose window it is.
    return CUxForm::FormWindowProc(hWnd, message, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK MainWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Nothing may unwind into the system's code: a failed message (out of memory
    // for a text, say) gets the default answer and the launcher goes on.
    try {
        return RouteMessage(hWnd, message, wParam, lParam);
    } catch (...) {
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    }
}
