// What must hold for the login window whatever its events, checked step by step
// against the transitions of forms/LoginStates.h. No Windows calls: the unit tests
// and the fuzz target share it. The states' meanings are written out here again,
// not taken from the code under test.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "forms/LoginStates.h"

namespace login_invariants {

inline bool In(LoginState s, std::initializer_list<LoginState> set) {
    for (LoginState x : set)
        if (x == s) return true;
    return false;
}

// One of our loads of the login address is under way.
inline bool Loading(LoginState s) {
    using S = LoginState;
    return In(s, {S::Parked, S::Connecting, S::PageReloading, S::ProblemReloading, S::ConnectingReloading,
                  S::CheckingHeld, S::Checking});
}
// Up before its login address is composed: nothing of ours may load yet.
inline bool AwaitingAddress(LoginState s) {
    using S = LoginState;
    return In(s, {S::ParkedNoAddress, S::ConnectingNoAddress});
}
// The wait for the page, its address included, has its time-out running.
inline bool Waiting(LoginState s) { return Loading(s) || AwaitingAddress(s); }
// The connecting text is still to come after its delay.
inline bool ConnectingDue(LoginState s) { return s == LoginState::Parked || s == LoginState::ParkedNoAddress; }
inline bool BehindGame(LoginState s) {
    using S = LoginState;
    return In(s, {S::BehindGamePage, S::BehindGameProblem, S::BehindGameNoPage});
}
inline bool CheckingTextHeld(LoginState s) {
    using S = LoginState;
    return In(s, {S::CheckingHeld, S::CheckedPage, S::CheckedProblem});
}
inline bool Failure(LoginEvent e) {
    return e == LoginEvent::TopLevelError || e == LoginEvent::Refused || e == LoginEvent::Timeout;
}

// The timers and what was seen, as a player and the message queue would know them.
struct Model {
    LoginState state = LoginState::Created;
    bool timeout = false, connecting = false, checking = false;
    // A failure (top-level, refused, time-out) came and has not been shown or replaced.
    bool failurePending = false;
    // A failure came while the window was behind the game.
    bool problemBehind = false;
    // The checking text is up and its least time is not over.
    bool checkingHeld = false;
    // The problem is what the window holds (in view or behind the game).
    bool problemShown = false;

    // A model whose timers are those the state itself implies.
    static Model At(LoginState s) {
        Model m;
        m.state = s;
        m.timeout = Waiting(s);
        m.connecting = ConnectingDue(s);
        m.checking = CheckingTextHeld(s);
        m.checkingHeld = s == LoginState::CheckingHeld;
        m.problemBehind = s == LoginState::BehindGameProblem;
        m.failurePending = s == LoginState::CheckedProblem || s == LoginState::BehindGameProblem;
        m.problemShown = s == LoginState::ProblemInView || s == LoginState::ProblemReloading;
        return m;
    }

    // Applies one event; an empty result, or what was broken.
    std::string Apply(LoginEvent e) {
        using S = LoginState;
        using E = LoginEvent;
        const LoginState s = state;
        const LoginStep step = NextLoginStep(s, e);
        const std::uint32_t a = step.actions;
        const LoginState n = step.next;
        // A timer that fires is gone (each fires once).
        if (e == E::Timeout) timeout = false;
        if (e == E::ConnectingDelay) connecting = false;
        if (e == E::CheckingShown) checking = false;
        if (Failure(e)) failurePending = true;
        if (Failure(e) && BehindGame(s)) problemBehind = true;

        if (e == E::FrameError && (n != s || a != kActNone)) return "a frame's error changed something";
        if (s == S::ReportWindow && (n != s || a != kActNone)) return "the report run's window did something";
        if ((a & kActShowSkin) && !(s == S::Created && e == E::Start)) return "moved to the centre once in view";
        if ((a & kActShowInPlace) && !(BehindGame(s) && e == E::GameClosed)) return "shown in place but not back from the game";
        if (BehindGame(s) && e != E::GameClosed && !BehindGame(n)) return "came into view while the game is open";
        if (BehindGame(s) && e == E::GameClosed && (BehindGame(n) || !(a & kActShowInPlace)))
            return "did not come back when the game closed";
        if (e == E::GameEntered && s != S::Created && s != S::ReportWindow && !BehindGame(s) && (!BehindGame(n) || !(a & kActHide)))
            return "stayed in view over the game";
        if ((a & kActHide) && e != E::GameEntered) return "hidden but not for the game";
        if ((a & kActShowProblem) && !Failure(e) && !failurePending && !(e == E::GameClosed && problemShown))
            return "the problem without a failure";
        if (BehindGame(s) && e == E::GameClosed && problemBehind && !(a & kActShowProblem))
            return "the problem seen behind the game was not shown on coming back";
        if (checkingHeld && e != E::CheckingShown && e != E::GameEntered &&
            (a & (kActShowPage | kActShowProblem | kActShowConnecting)))
            return "the checking text went before its least time";
        if (e == E::ProblemClick && a != kActNone && !In(s, {S::ProblemInView, S::ProblemReloading}))
            return "a click that was not on the problem did something";
        if (e == E::ProblemClick && In(s, {S::ProblemInView, S::ProblemReloading}) &&
            (n != S::CheckingHeld || !(a & kActReload) || !(a & kActShowChecking)))
            return "a click on the problem did not try again";
        if ((a & kActReload) && !(a & kActStartTimeout)) return "a load without its time-out";
        if ((a & kActReload) && AwaitingAddress(s) && e != E::AddressReady) return "a load before its address was composed";
        if (e == E::AddressReady && AwaitingAddress(s) && (!(a & kActReload) || AwaitingAddress(n)))
            return "the address came and its page was not asked for";
        if (e == E::AddressReady && !AwaitingAddress(s) && (n != s || a != kActNone))
            return "an address that came late changed something";
        if (AwaitingAddress(n) && !AwaitingAddress(s) && !(s == S::Created && e == E::Start))
            return "waits for an address again";
        bool mayEnter = !In(s, {S::Created, S::ReportWindow, S::PageReloading, S::ProblemReloading, S::ConnectingReloading,
                                S::ParkedNoAddress, S::ConnectingNoAddress});
        if (e == E::EntryRequested && mayEnter != ((a & kActOpenGame) != 0)) return "the game entry taken wrongly";
        if ((a & kActOpenGame) && e != E::EntryRequested) return "the game opened without an entry";

        if (a & kActStopTimeout) timeout = false;
        if (a & kActStartTimeout) timeout = true;
        if (a & kActStopConnectingTimer) connecting = false;
        if (a & kActStartConnectingTimer) connecting = true;
        if (a & kActStopCheckingTimer) checking = false;
        if (a & kActStartCheckingTimer) checking = true;
        if (a & (kActShowProblem | kActShowPage | kActReload)) failurePending = false;
        if (a & (kActShowPage | kActShowConnecting | kActShowChecking)) problemShown = false;
        if (a & kActShowProblem) problemShown = true;
        if (e == E::GameClosed && BehindGame(s)) problemBehind = false;
        if (a & kActShowChecking) checkingHeld = true;
        if (e == E::CheckingShown || e == E::GameEntered) checkingHeld = false;
        state = n;

        if (timeout != Waiting(n)) return timeout ? "the time-out runs with nothing loading" : "a load without its time-out";
        if (connecting != ConnectingDue(n)) return "the connecting timer out of step";
        if (checking != CheckingTextHeld(n)) return "the checking text's timer out of step";
        return "";
    }
};

}  // namespace login_invariants
