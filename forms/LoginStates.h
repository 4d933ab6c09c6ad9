// What the login window shows and which waits run, as one value that each event
// moves on; no Windows calls. CFormLogin carries out the actions and decides nothing.
#pragma once

#include <cstdint>

enum class LoginState : std::uint8_t {
    // The window exists but is not up yet (before the start).
    Created,
    // The report-only runs' window: never shown.
    ReportWindow,
    // In view with its skin, the page area empty while the page loads.
    Parked,
    // As Parked, with the connecting text.
    Connecting,
    // The page in place; nothing of ours loading.
    PageInView,
    // The page in place while it loads again after the game window closed: only the
    // time-out changes what shows.
    PageReloading,
    // The network problem; nothing of ours loading.
    ProblemInView,
    // The network problem while the login page loads again after the game: its result shows.
    ProblemReloading,
    // The connecting text while the login page loads again after the game, which
    // the player left before the page had come.
    ConnectingReloading,
    // A click on the problem: the checking text, the retry loading, its least time running.
    CheckingHeld,
    // The checking text past its least time, the retry still loading.
    Checking,
    // The retry's page came before the checking text's least time was over.
    CheckedPage,
    // The retry failed before the checking text's least time was over.
    CheckedProblem,
    // Hidden behind the game window; on its close the page loads again in view, with
    // the page as it was, with the problem seen, or with the connecting text.
    BehindGamePage,
    BehindGameProblem,
    BehindGameNoPage,
    // In view with its skin while this start's record is saved: the login address,
    // which says whether this is the first run, is not composed yet.
    ParkedNoAddress,
    // As ParkedNoAddress, with the connecting text.
    ConnectingNoAddress,
};
constexpr int kLoginStateCount = static_cast<int>(LoginState::ConnectingNoAddress) + 1;

enum class LoginEvent : std::uint8_t {
    // The window comes up (after it was built).
    Start,
    // The first completion after one of our loads of the login address.
    PageComplete,
    TopLevelError,
    FrameError,
    ConnectingDelay,
    Timeout,
    // The checking text's least time is over.
    CheckingShown,
    // The page asks for the game's entry address (the browser goes nowhere).
    EntryRequested,
    // A game window was opened from this window's entry address.
    GameEntered,
    GameClosed,
    ProblemClick,
    SecondStart,
    // The login address is none the browser may go to.
    Refused,
    // This start's record is saved (or could not be) and the login address composed.
    AddressReady,
};
constexpr int kLoginEventCount = static_cast<int>(LoginEvent::AddressReady) + 1;

// Everything a transition may ask for, as bits.
enum LoginAction : std::uint32_t {
    kActNone = 0,
    // Centred on the work area with a taskbar button, the page area empty.
    kActShowSkin = 1u << 0,
    // Shown where it was, in front (back from the game).
    kActShowInPlace = 1u << 1,
    kActShowPage = 1u << 2,
    kActShowConnecting = 1u << 3,
    kActShowChecking = 1u << 4,
    kActShowProblem = 1u << 5,
    kActHide = 1u << 6,
    kActStartConnectingTimer = 1u << 7,
    kActStopConnectingTimer = 1u << 8,
    kActStartTimeout = 1u << 9,
    kActStopTimeout = 1u << 10,
    kActStartCheckingTimer = 1u << 11,
    kActStopCheckingTimer = 1u << 12,
    kActStopLoad = 1u << 13,
    kActReload = 1u << 14,
    kActCheckVersion = 1u << 15,
    // The game window opens on the entry address.
    kActOpenGame = 1u << 16,
};

struct LoginStep {
    LoginState next;
    std::uint32_t actions;
};

// The least time the checking text stays after a click on the problem.
constexpr std::uint32_t kCheckingShownMs = 500;

LoginStep NextLoginStep(LoginState state, LoginEvent event);

// Whether one of our loads of the login address is under way in this state.
bool LoginLoading(LoginState state);
// Whether the window is hidden behind the game in this state.
bool LoginBehindGame(LoginState state);
// Whether the window waits for its login address in this state (its time-out runs).
bool LoginAwaitingAddress(LoginState state);
// Whether the window is up in this state (the report window and one not yet started are not).
bool LoginInView(LoginState state);
// Whether the connecting timer, or the checking text's timer, runs in this state.
bool LoginConnectingTimerRuns(LoginState state);
bool LoginCheckingTimerRuns(LoginState state);

const char* LoginStateName(LoginState state);
const char* LoginEventName(LoginEvent event);
