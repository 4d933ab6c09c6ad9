/*
 * Decides what the login window does next, as a table of states and events with no side effects of
 * its own. NextLoginStep takes the current state and one event and returns the next state with a
 * set of action bits for the caller to carry out; groups of similar states share a helper. Timers
 * and loads are never queried: the state alone says which of them run, so a transition that leaves
 * such a state must also carry the matching stop action. An event without a case keeps the state
 * and asks for nothing. The predicates after it answer questions about a state from the same
 * knowledge, and the name functions turn values into text.
 */
#include "forms/LoginStates.h"

namespace {

using S = LoginState;
using E = LoginEvent;

constexpr LoginStep Stay(S state) { return {state, kActNone}; }

// The load of the login address ended (it came, failed or was given up).
constexpr std::uint32_t kEndLoad = kActStopTimeout;
// After a time-out the load itself is still running, so it is stopped along with its timer; a load
// that completed or failed needs only the timer stopped.
constexpr std::uint32_t kGiveUp = kActStopTimeout | kActStopLoad;
// The time-out starts with each reload, so no load is left without a limit.
constexpr std::uint32_t kLoadAgain = kActStartTimeout | kActReload;

// A first load, or the player's retry: its result shows.
LoginStep WhileLoading(S state, E event) {
    // Of the states handled here only Parked has the connecting timer running, so only there do
    // the exits stop it.
    const std::uint32_t stopConnecting = state == S::Parked ? kActStopConnectingTimer : kActNone;
    switch (event) {
    case E::PageComplete: return {S::PageInView, kEndLoad | stopConnecting | kActShowPage | kActCheckVersion};
    case E::TopLevelError:
    case E::Refused: return {S::ProblemInView, kEndLoad | stopConnecting | kActShowProblem};
    case E::Timeout: return {S::ProblemInView, kGiveUp | stopConnecting | kActShowProblem};
    case E::ConnectingDelay:
    case E::SecondStart:
        if (state == S::Parked) return {S::Connecting, kActStopConnectingTimer | kActShowConnecting};
        return Stay(state);
    // Asking for the game does not change the state; GameEntered does. If no game window opens,
    // the login window simply carries on where it was.
    case E::EntryRequested: return {state, kActOpenGame};
    case E::GameEntered:
        // The state kept behind the game records what to show on return: the problem if one was in
        // view, otherwise no page yet. kEndLoad stops the time-out but not the load, which is why
        // a page can still arrive while hidden.
        return {state == S::ProblemReloading ? S::BehindGameProblem : S::BehindGameNoPage,
                kActHide | kEndLoad | stopConnecting};
    default: return Stay(state);
    }
}

// The retry's least time runs: its result waits for it.
LoginStep WhileChecking(S state, E event) {
    switch (event) {
    // The result is only noted, not shown. For example, CheckingHeld with PageComplete gives
    // CheckedPage, and the page comes into view when CheckingShown follows.
    case E::PageComplete: return state == S::CheckingHeld ? LoginStep{S::CheckedPage, kEndLoad} : Stay(state);
    case E::TopLevelError:
    case E::Refused:
        if (state == S::CheckingHeld) return {S::CheckedProblem, kEndLoad};
        // An error after the page completed overrides it. The time-out was already stopped on the
        // way into CheckedPage, so no action is needed.
        if (state == S::CheckedPage) return {S::CheckedProblem, kActNone};
        return Stay(state);
    case E::Timeout: return state == S::CheckingHeld ? LoginStep{S::CheckedProblem, kGiveUp} : Stay(state);
    // The least time is over. With no result yet the state becomes Checking, where WhileLoading
    // shows the result as soon as it comes; a result already noted is shown now.
    case E::CheckingShown:
        if (state == S::CheckingHeld) return {S::Checking, kActNone};
        if (state == S::CheckedPage) return {S::PageInView, kActShowPage | kActCheckVersion};
        return {S::ProblemInView, kActShowProblem};
    case E::EntryRequested: return {state, kActOpenGame};
    case E::GameEntered: {
        // The checking timer runs in all three states, but the load's time-out is left running
        // only in CheckingHeld.
        std::uint32_t actions = kActHide | kActStopCheckingTimer | (state == S::CheckingHeld ? kEndLoad : kActNone);
        if (state == S::CheckedPage) return {S::BehindGamePage, actions};
        if (state == S::CheckedProblem) return {S::BehindGameProblem, actions};
        return {S::BehindGameNoPage, actions};
    }
    default: return Stay(state);
    }
}

// Hidden behind the game: nothing comes into view until the game window closes.
LoginStep WhileBehindGame(S state, E event) {
    switch (event) {
    case E::PageComplete:
        // The hidden page came after all: it is what the player sees on coming back.
        return state == S::BehindGameNoPage ? LoginStep{S::BehindGamePage, kActShowPage} : Stay(state);
    case E::TopLevelError:
    case E::Refused: return {S::BehindGameProblem, kActNone};
    // A wait still running when the game opened: the load is over.
    case E::Timeout: return {S::BehindGameProblem, kGiveUp};
    // The one game window comes forward again.
    case E::EntryRequested: return {state, kActOpenGame};
    // Every return loads the login address again; the three states differ in what is in view
    // meanwhile: the old page, the problem or the connecting text.
    case E::GameClosed:
        if (state == S::BehindGamePage) return {S::PageReloading, kActShowInPlace | kLoadAgain};
        if (state == S::BehindGameProblem) return {S::ProblemReloading, kActShowInPlace | kActShowProblem | kLoadAgain};
        return {S::ConnectingReloading, kActShowInPlace | kActShowConnecting | kLoadAgain};
    default: return Stay(state);
    }
}

// Up with the skin, the address still being composed: nothing of ours loads yet, and
// the time-out started with the window ends the wait if the address never comes.
LoginStep WhileAwaitingAddress(S state, E event) {
    const std::uint32_t stopConnecting = state == S::ParkedNoAddress ? kActStopConnectingTimer : kActNone;
    switch (event) {
    // Parked also runs the connecting timer, so it is carried over without a stop, and the
    // connecting text can still come while the page loads.
    case E::AddressReady: return {state == S::ParkedNoAddress ? S::Parked : S::Connecting, kLoadAgain};
    case E::ConnectingDelay:
    case E::SecondStart:
        if (state == S::ParkedNoAddress) return {S::ConnectingNoAddress, kActStopConnectingTimer | kActShowConnecting};
        return Stay(state);
    // No load has begun, so there is none to stop. AddressReady has no effect in ProblemInView;
    // from there a ProblemClick starts the load.
    case E::Timeout: return {S::ProblemInView, stopConnecting | kActShowProblem};
    case E::GameEntered: return {S::BehindGameNoPage, kActHide | kEndLoad | stopConnecting};
    default: return Stay(state);
    }
}

}  // namespace

// Every state has a case here, and a new one needs its own or it will ignore all events.
// FrameError is handled in no state, so it never changes anything.
LoginStep NextLoginStep(LoginState state, LoginEvent event) {
    switch (state) {
    case S::Created:
        if (event == E::Start) return {S::ParkedNoAddress, kActShowSkin | kActStartConnectingTimer | kActStartTimeout};
        return Stay(state);
    case S::ReportWindow: return Stay(state);
    case S::Parked:
    case S::Connecting:
    case S::Checking: return WhileLoading(state, event);
    case S::ProblemReloading:
    case S::ConnectingReloading:
        // Back from the game: an entry before this load's first completion is the
        // page's own doing, not the player's, and would open the game again at once.
        if (event == E::EntryRequested) return Stay(state);
        // The problem is in view while a reload already runs. A click starts the load afresh as
        // the player's own retry, with the least time for the checking text.
        if (event == E::ProblemClick && state == S::ProblemReloading)
            return {S::CheckingHeld, kActShowChecking | kActStartCheckingTimer | kLoadAgain};
        if (event == E::GameClosed) return {state, kLoadAgain};
        return WhileLoading(state, event);
    case S::PageReloading:
        switch (event) {
        case E::PageComplete:
        case E::TopLevelError:
        case E::Refused: return {S::PageInView, kEndLoad};  // the page in view stays
        // A failed reload leaves the old page in view, but one that never ends is stopped and
        // replaced by the problem.
        case E::Timeout: return {S::ProblemInView, kGiveUp | kActShowProblem};
        case E::GameEntered: return {S::BehindGamePage, kActHide | kEndLoad};
        case E::GameClosed: return {state, kLoadAgain};
        default: return Stay(state);
        }
    case S::PageInView:
        switch (event) {
        // The page went somewhere it could not reach.
        case E::TopLevelError:
        case E::Refused: return {S::ProblemInView, kActShowProblem};
        case E::EntryRequested: return {state, kActOpenGame};
        case E::GameEntered: return {S::BehindGamePage, kActHide};
        // The window was not hidden in this state, so it reloads without kActShowInPlace, unlike
        // the return from behind the game.
        case E::GameClosed: return {S::PageReloading, kLoadAgain};
        default: return Stay(state);
        }
    case S::ProblemInView:
        switch (event) {
        case E::ProblemClick: return {S::CheckingHeld, kActShowChecking | kActStartCheckingTimer | kLoadAgain};
        case E::EntryRequested: return {state, kActOpenGame};
        case E::GameEntered: return {S::BehindGameProblem, kActHide};
        case E::GameClosed: return {S::ProblemReloading, kLoadAgain};
        default: return Stay(state);
        }
    case S::CheckingHeld:
    case S::CheckedPage:
    case S::CheckedProblem: return WhileChecking(state, event);
    case S::BehindGamePage:
    case S::BehindGameProblem:
    case S::BehindGameNoPage: return WhileBehindGame(state, event);
    case S::ParkedNoAddress:
    case S::ConnectingNoAddress: return WhileAwaitingAddress(state, event);
    }
    return Stay(state);
}

// The states with a load of the login address under way. CheckedPage and CheckedProblem are left
// out because their load has ended, and the two states without an address because none has begun.
bool LoginLoading(LoginState state) {
    switch (state) {
    case S::Parked:
    case S::Connecting:
    case S::PageReloading:
    case S::ProblemReloading:
    case S::ConnectingReloading:
    case S::CheckingHeld:
    case S::Checking: return true;
    default: return false;
    }
}

bool LoginBehindGame(LoginState state) {
    return state == S::BehindGamePage || state == S::BehindGameProblem || state == S::BehindGameNoPage;
}

bool LoginAwaitingAddress(LoginState state) {
    return state == S::ParkedNoAddress || state == S::ConnectingNoAddress;
}

// Defined by exclusion, so a newly added state counts as in view unless it is named here or in
// LoginBehindGame.
bool LoginInView(LoginState state) {
    return state != S::Created && state != S::ReportWindow && !LoginBehindGame(state);
}

// Must agree with the transitions: leaving these two states for any other has to carry
// kActStopConnectingTimer.
bool LoginConnectingTimerRuns(LoginState state) { return state == S::Parked || state == S::ParkedNoAddress; }

bool LoginCheckingTimerRuns(LoginState state) {
    return state == S::CheckingHeld || state == S::CheckedPage || state == S::CheckedProblem;
}

const char* LoginStateName(LoginState state) {
    // Indexed by the enumerator's value, so the order must follow LoginState exactly. A name
    // missing at the end would leave a null pointer that the range check below does not catch.
    static const char* const names[kLoginStateCount] = {
        "Created",        "ReportWindow",     "Parked",         "Connecting",        "PageInView",
        "PageReloading",  "ProblemInView",    "ProblemReloading", "ConnectingReloading", "CheckingHeld",
        "Checking",       "CheckedPage",      "CheckedProblem", "BehindGamePage",    "BehindGameProblem",
        "BehindGameNoPage", "ParkedNoAddress",  "ConnectingNoAddress"};
    int i = static_cast<int>(state);
    return i >= 0 && i < kLoginStateCount ? names[i] : "?";
}

const char* LoginEventName(LoginEvent event) {
    // Follows the order of LoginEvent in the same way; values outside the range give "?".
    static const char* const names[kLoginEventCount] = {
        "Start",        "PageComplete",   "TopLevelError", "FrameError",  "ConnectingDelay", "Timeout",
        "CheckingShown", "EntryRequested", "GameEntered",   "GameClosed",  "ProblemClick",    "SecondStart",
        "Refused",      "AddressReady"};
    int i = static_cast<int>(event);
    return i >= 0 && i < kLoginEventCount ? names[i] : "?";
}
