#pragma once
#include <windows.h>

namespace testing_support {

// Under this Wine a process that ends while one of its threads is still starting
// (before the thread's own set-up has run) can die of a Unix SIGSEGV, after every
// test has passed. gtest starts such a thread for the main thread (the watcher of
// its per-thread values) moments before a short test program ends. Waits, at most
// `ms`, until every other thread of the process has started; false, with a line on
// stderr naming how many had not, when the time ran out.
bool WaitUntilEveryThreadHasStarted(DWORD ms);

// How many threads of the process (besides the caller) have not started yet.
int ThreadsNotYetStarted();

}  // namespace testing_support
