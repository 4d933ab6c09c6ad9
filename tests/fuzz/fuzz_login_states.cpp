// Random event sequences against the login window's transitions: from the normal
// start or from the report run's window, every step keeps what must hold
// (tests/support/LoginInvariants.h), with the timers followed from the first step on,
// and the login address, once it came, is not waited for again.
#include "FuzzSupport.h"
#include "forms/LoginStates.h"
#include "tests/support/LoginInvariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    login_invariants::Model m;
    m.state = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? LoginState::ReportWindow : LoginState::Created;
    const bool report = m.state == LoginState::ReportWindow;
    // The address came while the window was up (the module gives it after the start).
    bool addressCame = false;
    while (in.remaining_bytes() > 0) {
        LoginEvent e = static_cast<LoginEvent>(in.ConsumeIntegralInRange<int>(0, kLoginEventCount - 1));
        LoginState before = m.state;
        std::string broken = m.Apply(e);
        if (!broken.empty())
            std::fprintf(stderr, "%s + %s: %s\n", LoginStateName(before), LoginEventName(e), broken.c_str());
        FUZZ_CHECK(broken.empty());
        FUZZ_CHECK(!report || m.state == LoginState::ReportWindow);
        // Once up, the window is never Created again.
        FUZZ_CHECK(before == LoginState::Created || m.state != LoginState::Created);
        if (e == LoginEvent::AddressReady && before != LoginState::Created) addressCame = true;
        // Once composed, the address is never waited for again.
        FUZZ_CHECK(!addressCame || !LoginAwaitingAddress(m.state));
    }
    return 0;
}
