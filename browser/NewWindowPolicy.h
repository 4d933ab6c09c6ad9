// What becomes of a window a page asks the control to open: never the control's own
// window; the player's click to a web address opens in the player's browser. Plain
// text rules, no Windows calls.
#pragma once

#include <string>

struct NewWindowChoice {
    bool openOutside = false;
    std::wstring address;  // what to open, when openOutside
    std::wstring logLine;
};

// `address` as the control reports it; `byPlayer` when the player's own action asked
// for the window (NWMF_USERINITED). Only http: and https: addresses the navigation
// policy lets through go out, with spaces, quotes and control characters
// percent-encoded so that the address stays one argument of the browser.
NewWindowChoice ChooseNewWindow(const std::wstring& address, bool byPlayer);
