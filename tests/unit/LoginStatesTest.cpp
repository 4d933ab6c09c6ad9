// The login window's transitions: every state with every event against what must
// hold, and the sequences players meet, step by step.
#include <gtest/gtest.h>

#include <vector>

#include "forms/LoginStates.h"
#include "support/LoginInvariants.h"

namespace {

using S = LoginState;
using E = LoginEvent;
using login_invariants::Model;

TEST(LoginStates, EveryStateWithEveryEventKeepsTheInvariants) {
    for (int s = 0; s < kLoginStateCount; ++s) {
        for (int e = 0; e < kLoginEventCount; ++e) {
            Model m = Model::At(static_cast<S>(s));
            EXPECT_EQ(m.Apply(static_cast<E>(e)), "")
                << LoginStateName(static_cast<S>(s)) << " + " << LoginEventName(static_cast<E>(e));
        }
    }
}

struct Expected {
    E event;
    S next;
    std::uint32_t mustHave;
    std::uint32_t mustNotHave;
};

// Runs the events from `start`, each against its expected state and actions, and
// the invariants at each step.
void Walk(S start, const std::vector<Expected>& steps) {
    Model m = Model::At(start);
    for (size_t i = 0; i < steps.size(); ++i) {
        const Expected& x = steps[i];
        SCOPED_TRACE(::testing::Message() << "step " << i << ": " << LoginStateName(m.state) << " + "
                                          << LoginEventName(x.event));
        LoginStep step = NextLoginStep(m.state, x.event);
        EXPECT_EQ(m.Apply(x.event), "");
        EXPECT_EQ(LoginStateName(step.next), std::string(LoginStateName(x.next)));
        EXPECT_EQ(step.actions & x.mustHave, x.mustHave);
        EXPECT_EQ(step.actions & x.mustNotHave, 0u);
        m.state = x.next;
    }
}

const std::uint32_t kAnyShow = kActShowSkin | kActShowInPlace;
const std::uint32_t kAnyContent = kActShowPage | kActShowConnecting | kActShowChecking | kActShowProblem;

// The skin at once, the connecting text after the delay, then the page.
TEST(LoginStates, SlowPage) {
    Walk(S::Created, {
        {E::Start, S::ParkedNoAddress, kActShowSkin | kActStartConnectingTimer | kActStartTimeout, kAnyContent | kActReload},
        {E::AddressReady, S::Parked, kActStartTimeout | kActReload, kAnyShow | kAnyContent},
        {E::ConnectingDelay, S::Connecting, kActShowConnecting, kAnyShow},
        {E::FrameError, S::Connecting, 0, ~0u},
        {E::PageComplete, S::PageInView, kActShowPage | kActStopTimeout | kActCheckVersion, kAnyShow},
    });
}

// A fast page never shows the connecting text.
TEST(LoginStates, FastPage) {
    Walk(S::Created, {
        {E::Start, S::ParkedNoAddress, kActShowSkin, kActReload},
        {E::AddressReady, S::Parked, kActReload, kAnyShow},
        {E::PageComplete, S::PageInView, kActShowPage | kActStopConnectingTimer | kActStopTimeout, kActShowConnecting},
        {E::ConnectingDelay, S::PageInView, 0, ~0u},
    });
}

// The login address is itself the game entry: the game opens, and neither the
// connecting delay, nor a second start, nor the time-out brings this window back.
TEST(LoginStates, EntryBeforeTheFirstCompletionStaysBehindTheGame) {
    Walk(S::Created, {
        {E::Start, S::ParkedNoAddress, kActShowSkin, kActReload},
        {E::AddressReady, S::Parked, kActReload, kAnyShow},
        {E::EntryRequested, S::Parked, kActOpenGame, kAnyShow},
        {E::GameEntered, S::BehindGameNoPage, kActHide | kActStopTimeout | kActStopConnectingTimer, kAnyShow},
        {E::ConnectingDelay, S::BehindGameNoPage, 0, ~0u},
        {E::SecondStart, S::BehindGameNoPage, 0, ~0u},
        {E::Timeout, S::BehindGameProblem, 0, kAnyShow | kAnyContent},
        // Back from the game: the problem, where the window was, and the page asked for again.
        {E::GameClosed, S::ProblemReloading, kActShowInPlace | kActShowProblem | kActReload | kActStartTimeout,
         kActShowSkin},
        // The page's own entry again before it completed: the game does not open at once.
        {E::EntryRequested, S::ProblemReloading, 0, kActOpenGame},
        {E::PageComplete, S::PageInView, kActShowPage, kAnyShow},
        // Now the player's own entry opens it.
        {E::EntryRequested, S::PageInView, kActOpenGame, 0},
    });
}

// Without a failure behind the game, coming back before the page ever came shows
// the connecting text, and the reload's result.
TEST(LoginStates, BackFromTheGameBeforeThePageCame) {
    Walk(S::Connecting, {
        {E::EntryRequested, S::Connecting, kActOpenGame, 0},
        {E::GameEntered, S::BehindGameNoPage, kActHide | kActStopTimeout, 0},
        {E::GameClosed, S::ConnectingReloading, kActShowInPlace | kActShowConnecting | kActReload, kActShowProblem},
        {E::TopLevelError, S::ProblemInView, kActShowProblem | kActStopTimeout, kAnyShow},
    });
}

// The page in view, the game, a failure of the hidden page: the problem on coming
// back, and the click's checking text for its least time even when the retry
// answers at once.
TEST(LoginStates, ProblemBehindTheGameThenTheRetry) {
    Walk(S::PageInView, {
        {E::EntryRequested, S::PageInView, kActOpenGame, 0},
        {E::GameEntered, S::BehindGamePage, kActHide, kAnyContent},
        {E::FrameError, S::BehindGamePage, 0, ~0u},
        {E::TopLevelError, S::BehindGameProblem, 0, kAnyShow | kAnyContent},
        {E::GameClosed, S::ProblemReloading, kActShowInPlace | kActShowProblem | kActReload, 0},
        {E::Refused, S::ProblemInView, kActStopTimeout, kAnyShow},
        {E::ProblemClick, S::CheckingHeld, kActShowChecking | kActStartCheckingTimer | kActReload | kActStartTimeout,
         kAnyShow},
        {E::ProblemClick, S::CheckingHeld, 0, ~0u},
        {E::Refused, S::CheckedProblem, kActStopTimeout, kAnyContent},
        {E::CheckingShown, S::ProblemInView, kActShowProblem, kAnyShow},
        {E::ProblemClick, S::CheckingHeld, kActShowChecking, 0},
        {E::CheckingShown, S::Checking, 0, kAnyContent},
        {E::PageComplete, S::PageInView, kActShowPage | kActStopTimeout, kAnyShow},
    });
}

// Back from the game with the page in view: the reload's error leaves the page; its
// time-out shows the problem.
TEST(LoginStates, ReloadAfterTheGame) {
    Walk(S::BehindGamePage, {
        {E::GameClosed, S::PageReloading, kActShowInPlace | kActReload | kActStartTimeout, kAnyContent},
        {E::TopLevelError, S::PageInView, kActStopTimeout, kAnyContent | kAnyShow},
        {E::EntryRequested, S::PageInView, kActOpenGame, 0},
        {E::GameEntered, S::BehindGamePage, kActHide, 0},
        {E::GameClosed, S::PageReloading, kActShowInPlace, 0},
        {E::Timeout, S::ProblemInView, kActShowProblem | kActStopLoad, kAnyShow},
    });
}

// The game entered while the player's retry still loads: the wait ends with the
// entry, so that no time-out can follow behind the game.
TEST(LoginStates, TheGameEndsTheRetrysWait) {
    Walk(S::ProblemInView, {
        {E::ProblemClick, S::CheckingHeld, kActStartTimeout, 0},
        {E::CheckingShown, S::Checking, 0, 0},
        {E::EntryRequested, S::Checking, kActOpenGame, 0},
        {E::GameEntered, S::BehindGameNoPage, kActHide | kActStopTimeout, 0},
        {E::GameClosed, S::ConnectingReloading, kActShowConnecting, kActShowProblem},
    });
}

// The record of the start is slow to save: the skin and then the connecting text
// show while nothing loads; the page is asked for once its address is composed, and
// the connecting text stays until it completes.
TEST(LoginStates, SlowSaveBeforeTheAddress) {
    Walk(S::Created, {
        {E::Start, S::ParkedNoAddress, kActShowSkin | kActStartConnectingTimer | kActStartTimeout, kActReload | kAnyContent},
        {E::EntryRequested, S::ParkedNoAddress, 0, ~0u},
        {E::PageComplete, S::ParkedNoAddress, 0, ~0u},
        {E::ConnectingDelay, S::ConnectingNoAddress, kActShowConnecting | kActStopConnectingTimer, kActReload | kAnyShow},
        {E::SecondStart, S::ConnectingNoAddress, 0, ~0u},
        {E::ProblemClick, S::ConnectingNoAddress, 0, ~0u},
        {E::AddressReady, S::Connecting, kActStartTimeout | kActReload, kAnyShow | kAnyContent},
        {E::AddressReady, S::Connecting, 0, ~0u},
        {E::PageComplete, S::PageInView, kActShowPage | kActStopTimeout | kActCheckVersion, kAnyShow},
    });
}

// A record that never comes: the time-out started with the window shows the problem,
// and the address that comes after it loads only on the player's retry.
TEST(LoginStates, AddressThatNeverComesEndsInTheProblem) {
    Walk(S::Created, {
        {E::Start, S::ParkedNoAddress, kActStartTimeout, 0},
        {E::Timeout, S::ProblemInView, kActShowProblem | kActStopConnectingTimer, kActReload | kActStopLoad | kAnyShow},
        {E::AddressReady, S::ProblemInView, 0, ~0u},
        {E::ProblemClick, S::CheckingHeld, kActShowChecking | kActReload | kActStartTimeout, kAnyShow},
    });
    Walk(S::ConnectingNoAddress, {
        {E::Timeout, S::ProblemInView, kActShowProblem, kActReload | kActStopLoad | kAnyShow},
    });
}

// The report-only runs' window never comes up, whatever arrives.
TEST(LoginStates, TheReportWindowIsNeverShown) {
    for (int e = 0; e < kLoginEventCount; ++e) {
        LoginStep step = NextLoginStep(S::ReportWindow, static_cast<E>(e));
        EXPECT_EQ(step.next, S::ReportWindow) << LoginEventName(static_cast<E>(e));
        EXPECT_EQ(step.actions, 0u) << LoginEventName(static_cast<E>(e));
    }
}

}  // namespace
