// What the launcher does when a thread meets an exception nothing handles: a small
// dump for support in the data folder's Dumps\ folder, one log line naming it, and
// the end of the process.
#pragma once

// Installs the handler for every thread; first thing in the entry point.
void InstallCrashHandler();
// After the start line: says once that the previous run ended by a crash.
void LogPreviousCrash();
