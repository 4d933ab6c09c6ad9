#include "app/MainWindow.h"

#include <vector>

#include "app/GlobalModule.h"
#include "forms/FormGame.h"
#include "state/Log.h"
#include "win/UiTask.h"

namespace {

// Game forms whose window is gone. They are freed from the message loop, never
// from inside their own window procedure: a close button destroys the window from
// within the form's OnLButtonUp, which still runs on the object afterwards.
std::vector<CFormGame*> s_retiredGames;
// How many calls into a game form's WindowProc are on the stack.
int s_gameDispatchDepth = 0;
// The launcher is ending: a game window that goes now brings nothing back.
bool s_exiting = false;
// Retries freeing a form whose view a page still holds.
const UINT_PTR kReleaseRetryTimer = 0x5152;

// Frees the retired forms that nothing uses any more: no call into them on the
// stack, and no reference to their browser view held outside (a document can
// outlive its control for a while). The others wait for a later try.
void ReleaseRetiredGames() {
    HWND login = g_pGlobalModule->m_formLogin.GetHwnd();
    if (s_gameDispatchDepth != 0) return;  // tried again when the call returns
    std::vector<CFormGame*> retired, waiting;
    retired.swap(s_retiredGames);
    for (CFormGame* form : retired) {
        if (!form->m_browser.IsHeldByPage())
            delete form;
        else
            waiting.push_back(form);
    }
    s_retiredGames.insert(s_retiredGames.end(), waiting.begin(), waiting.end());
    if (login) {
        if (s_retiredGames.empty())
            ::KillTimer(login, kReleaseRetryTimer);
        else
            ::SetTimer(login, kReleaseRetryTimer, 200, nullptr);
    }
}

// The release runs from the message loop, while the login window is there; once it
// is gone, ReleaseGameFormsAtExit frees what is left.
void PostRelease() {
    HWND login = g_pGlobalModule->m_formLogin.GetHwnd();
    if (!login) return;
    win::uitask::Post([login] {
        if (::IsWindow(login)) ReleaseRetiredGames();
    });
}

void PostReleaseRetiredGames() {
    if (!s_retiredGames.empty()) PostRelease();
}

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
    // The player's monitor is the one that shows the login window; one parked
    // off-screen counts as on the primary.
    game->KeepToMonitor(::MonitorFromWindow(m.m_formLogin.GetHwnd(), MONITOR_DEFAULTTOPRIMARY));
    game->Maximize();
    LogEvent(L"game entered: " + AddressWithoutQuery(m.m_formLogin.GetGameUrl()));
    m.m_formLogin.OnGameEntered();
    return 0;
}

LRESULT GameWindowDestroyed() {
    CGlobalModule& m = *g_pGlobalModule;
    s_retiredGames.push_back(m.m_pFormGame);
    m.m_pFormGame = nullptr;
    if (s_exiting) return 0;
    PostRelease();
    m.m_formLogin.OnGameClosed();
    return 0;
}

}  // namespace

size_t RetiredGameForms() { return s_retiredGames.size(); }

void AddWindowHandler(WindowHandler handler) { Handlers().push_back(handler); }

void ReleaseGameFormsAtExit() {
    s_exiting = true;
    std::vector<CFormGame*> retired;
    retired.swap(s_retiredGames);
    for (CFormGame* form : retired) {
        // A view that a page still holds is left to the process's end rather than
        // freed under that page.
        if (!form->m_browser.IsHeldByPage()) delete form;
    }
}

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
    wc.lpszClassName = g_pGlobalModule->m_szWindowClass;
    ::RegisterClassExW(&wc);
}

namespace {

LRESULT RouteMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CGlobalModule& m = *g_pGlobalModule;
    // The parts with messages of their own first (the global module adds them).
    LRESULT handled = 0;
    for (WindowHandler handler : Handlers())
        if (handler(hWnd, message, wParam, lParam, handled)) return handled;
    if (message == WM_ENTERGAME) return EnterGame();
    if (hWnd && hWnd == m.m_formLogin.GetHwnd()) {
        if (message == WM_TIMER && wParam == kReleaseRetryTimer) {
            ReleaseRetiredGames();
            return 0;
        }
        if (message == WM_DESTROY) {
            // The launcher ends: the game window and its browser go first, while
            // the message loop still runs for what their teardown posts.
            s_exiting = true;
            ::KillTimer(hWnd, kReleaseRetryTimer);
            if (m.m_pFormGame && m.m_pFormGame->GetHwnd()) ::DestroyWindow(m.m_pFormGame->GetHwnd());
        }
        return m.m_formLogin.WindowProc(hWnd, message, wParam, lParam);
    }
    if (m.m_pFormGame && hWnd && hWnd == m.m_pFormGame->GetHwnd()) {
        if (message == WM_DESTROY) return GameWindowDestroyed();
        CFormGame* form = m.m_pFormGame;
        ++s_gameDispatchDepth;
        LRESULT result = form->WindowProc(hWnd, message, wParam, lParam);
        // A release that came while this call was on the stack was put off.
        if (--s_gameDispatchDepth == 0 && !s_exiting) PostReleaseRetiredGames();
        return result;
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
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
