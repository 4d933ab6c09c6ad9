// The one-launcher-at-a-time decisions; no Windows calls.
#pragma once

#include <string>

// The report runs ("/setupsucc", "/uninstallsucc") neither wait for a running
// launcher nor keep another start from running.
bool TakesPartInSingleInstance(const std::wstring& commandLine);

// A start by hand brings the running launcher forward; a start at logon ("/autorun")
// only ends.
bool BringsRunningLauncherForward(const std::wstring& commandLine);

enum class ForwardTarget { None, Game, Progress, Login };

// Which window of the running launcher comes forward: the game window when it is
// open, else the upgrade's progress window when it is shown, else the login window
// when it is shown, else none.
ForwardTarget ChooseForwardTarget(bool gameOpen, bool progressShown, bool loginShown);
