// Work handed to the UI thread. Any thread posts a closure; a message-only window of
// the UI thread receives it with one registered message and runs it there, in the
// order posted. Without that window a task is freed where it was posted, not run.
#pragma once

#include <windows.h>

#include <functional>

namespace win {
namespace uitask {

// On the UI thread, before the first task: makes the window. True when it exists.
bool Initialize();
// On the UI thread: the window goes, and with it the tasks still queued, freed
// without running; so is every task posted after it.
void Destroy();
// From any thread: `task` runs later on the UI thread. False when there is no window
// (not made yet, or gone) or the queue is full: the task is freed at once, here.
bool Post(std::function<void()> task);
// From another thread: posts `task` and waits until it has run or has been freed;
// true when it ran. On the UI thread the task runs at once.
bool PostAndWait(std::function<void()> task);

// The window and its message, for a nested loop that runs the queued tasks only;
// null and 0 without the window.
HWND Window();
UINT Message();

}  // namespace uitask
}  // namespace win
