/*
 * Decides from the command line's switches and the windows' state how a second start and the
 * running launcher behave.
 */
#include "app/InstanceRules.h"

#include "state/StringUtil.h"

bool TakesPartInSingleInstance(const std::wstring& commandLine) {
    return !CommandLineHasSwitch(commandLine.c_str(), L"/setupsucc") &&
           !CommandLineHasSwitch(commandLine.c_str(), L"/uninstallsucc");
}

bool BringsRunningLauncherForward(const std::wstring& commandLine) {
    return !CommandLineHasSwitch(commandLine.c_str(), L"/autorun");
}

// The first true flag wins: with progress and login both shown, the answer is Progress.
ForwardTarget ChooseForwardTarget(bool gameOpen, bool progressShown, bool loginShown) {
    if (gameOpen) return ForwardTarget::Game;
    if (progressShown) return ForwardTarget::Progress;
    if (loginShown) return ForwardTarget::Login;
    return ForwardTarget::None;
}
