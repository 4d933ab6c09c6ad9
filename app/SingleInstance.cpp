#include "app/SingleInstance.h"

#include <cwchar>
#include <string>

#include "app/GlobalModule.h"
#include "app/InstanceRules.h"
#include "app/UpgradeFlow.h"
#include "forms/FormGame.h"

namespace {

// "Local\": one launcher per session, whoever else is logged on.
const wchar_t kMutexName[] = L"Local\\QuoviTarnlet.Launcher";
const wchar_t kMessageName[] = L"QuoviTarnlet.BringForward";
// What a running launcher answers, so that no other window's 0 or 1 passes for it.
const LRESULT kAnswer = 0x51564F52;
const DWORD kWaitForEndingMs = 5000;
const DWORD kAnswerTimeoutMs = 1000;

// Never closed: held, and owned, until the very end of the process, after every
// static destructor and library detach, when the system lets it go.
HANDLE s_mutex = nullptr;
// This process is a normal launcher that went on: it answers later starts.
bool s_bAnswering = false;

UINT InstanceMessage() {
    static const UINT message = ::RegisterWindowMessageW(kMessageName);
    return message;
}

struct Question {
    UINT message;
    WPARAM bringForward;
    DWORD self;
    bool answered;
};

BOOL CALLBACK AskWindow(HWND hwnd, LPARAM param) {
    Question& q = *reinterpret_cast<Question*>(param);
    wchar_t name[128] = {};
    if (!::GetClassNameW(hwnd, name, 128) || std::wcscmp(name, g_pGlobalModule->m_szWindowClass) != 0) return TRUE;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    if (pid == q.self) return TRUE;
    // This start was made by the user: it may hand the foreground on.
    if (q.bringForward) ::AllowSetForegroundWindow(pid);
    DWORD_PTR reply = 0;
    if (::SendMessageTimeoutW(hwnd, q.message, q.bringForward, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerTimeoutMs,
                              &reply) &&
        static_cast<LRESULT>(reply) == kAnswer) {
        q.answered = true;
        return FALSE;
    }
    return TRUE;
}

// Whether a running launcher answered (and, when asked, came forward).
bool AskRunningLauncher(bool bringForward) {
    Question q = {InstanceMessage(), bringForward ? 1u : 0u, ::GetCurrentProcessId(), false};
    if (!q.message) return false;
    ::EnumWindows(&AskWindow, reinterpret_cast<LPARAM>(&q));
    return q.answered;
}

void BringForward() {
    CGlobalModule& m = *g_pGlobalModule;
    // A page still on its way: the connecting text at once.
    m.m_formLogin.OnSecondStart();
    HWND game = m.m_pFormGame ? m.m_pFormGame->GetHwnd() : nullptr;
    HWND progress = ShownUpgradeWindow();
    HWND login = m.m_formLogin.GetHwnd();
    bool gameOpen = game && ::IsWindowVisible(game);
    HWND target = nullptr;
    switch (ChooseForwardTarget(gameOpen, progress != nullptr, login && ::IsWindowVisible(login))) {
    case ForwardTarget::Game: target = game; break;
    case ForwardTarget::Progress: target = progress; break;
    case ForwardTarget::Login: target = login; break;
    case ForwardTarget::None: return;
    }
    if (::IsIconic(target)) ::ShowWindow(target, SW_RESTORE);
    ::SetWindowPos(target, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetForegroundWindow(target);
}

}  // namespace

bool ClaimSingleInstance() {
    const std::wstring commandLine = ::GetCommandLineW();
    if (!TakesPartInSingleInstance(commandLine)) return true;
    const bool bringForward = BringsRunningLauncherForward(commandLine);
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, kMutexName);
    const DWORD created = ::GetLastError();
    // Without the mutex nothing can be told: this start goes on.
    if (!mutex) return s_bAnswering = true;
    s_mutex = mutex;
    if (created != ERROR_ALREADY_EXISTS) return s_bAnswering = true;
    // Another launcher is starting, running or ending. One that answers takes over;
    // one that ends (its windows gone) is waited for, up to a limit.
    const DWORD start = ::GetTickCount();
    for (;;) {
        if (AskRunningLauncher(bringForward)) return false;
        DWORD wait = ::WaitForSingleObject(mutex, 250);
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return s_bAnswering = true;
        if (::GetTickCount() - start >= kWaitForEndingMs) return s_bAnswering = true;
    }
}

bool InstanceWindowProc(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
    if (!s_bAnswering || message != InstanceMessage() || message == 0) return false;
    if (wParam) BringForward();
    result = kAnswer;
    return true;
}
