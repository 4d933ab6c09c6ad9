// What the launcher does when a thread meets an exception nothing handles: a small
// dump for support in the local data folder's Dumps\ folder (never the roaming
// profile), checked to be whole, one log line naming it, and the end of the process.
#pragma once

// Installs the handler for every thread; first thing in the entry point.
void InstallCrashHandler();
// After the start line: says once that the previous run ended by a crash, and moves
// the dumps of earlier versions out of the roaming profile.
void LogPreviousCrash();
