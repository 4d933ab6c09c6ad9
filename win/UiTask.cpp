#include "win/UiTask.h"

#include <memory>
#include <new>
#include <unordered_set>
#include <utility>

#include "win/Handles.h"
#include "win/Lock.h"

namespace win {
namespace uitask {

namespace {

using Task = std::function<void()>;

const wchar_t kClassName[] = L"QuoviTarnlet.UiTask";
const wchar_t kMessageName[] = L"QuoviTarnlet.UiTask";

// Ready before any constructor runs, whenever the window is made.
SRWLOCK s_lock = SRWLOCK_INIT;
// Guarded by s_lock.
HWND s_window = nullptr;
DWORD s_thread = 0;
// The tasks posted and not yet run: only these run, and whatever is left goes with
// the window. Owned.
std::unordered_set<Task*>* s_pending = nullptr;

UINT TaskMessage() {
    static const UINT message = ::RegisterWindowMessageW(kMessageName);
    return message;
}

// Takes the task out of the pending ones; null for one that is not (or no longer) there.
std::unique_ptr<Task> TakePending(Task* task) {
    ScopedSrwLock lock(s_lock);
    if (!s_pending || s_pending->erase(task) == 0) return nullptr;
    return std::unique_ptr<Task>(task);
}

LRESULT CALLBACK TaskWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != 0 && message == TaskMessage()) {
        std::unique_ptr<Task> task = TakePending(reinterpret_cast<Task*>(lParam));
        // Nothing may unwind into the system's code.
        try {
            if (task && *task) (*task)();
        } catch (...) {
        }
        return 0;
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

// Sets its event when the last copy goes: the task it travels with has run or was
// freed.
class Signal {
public:
    explicit Signal(HANDLE event) : m_event(event) {}
    ~Signal() { ::SetEvent(m_event); }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

private:
    HANDLE m_event;
};

}  // namespace

bool Initialize() {
    {
        ScopedSrwLock lock(s_lock);
        if (s_window) return true;
    }
    if (!TaskMessage()) return false;
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &TaskWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    // Fails harmlessly when an earlier window registered it.
    ::RegisterClassExW(&wc);
    HWND window = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!window) return false;
    auto pending = new (std::nothrow) std::unordered_set<Task*>;
    if (!pending) {
        ::DestroyWindow(window);
        return false;
    }
    ScopedSrwLock lock(s_lock);
    s_window = window;
    s_thread = ::GetCurrentThreadId();
    s_pending = pending;
    return true;
}

void Destroy() {
    HWND window;
    std::unordered_set<Task*>* pending;
    {
        ScopedSrwLock lock(s_lock);
        window = s_window;
        pending = s_pending;
        s_window = nullptr;
        s_thread = 0;
        s_pending = nullptr;
    }
    // Outside the lock: a task's captures may post on their way out.
    if (pending) {
        for (Task* task : *pending) delete task;
        delete pending;
    }
    // Its messages still queued go with it, their tasks freed above.
    if (window) ::DestroyWindow(window);
}

bool Post(std::function<void()> task) {
    try {
        auto owned = std::make_unique<Task>(std::move(task));
        {
            ScopedSrwLock lock(s_lock);
            if (!s_window || !s_pending) return false;
            Task* raw = owned.get();
            s_pending->insert(raw);
            if (::PostMessageW(s_window, TaskMessage(), 0, reinterpret_cast<LPARAM>(raw))) {
                owned.release();
                return true;
            }
            s_pending->erase(raw);
        }
        // Freed here, outside the lock.
        return false;
    } catch (...) {
        return false;
    }
}

bool PostAndWait(std::function<void()> task) {
    bool here;
    {
        ScopedSrwLock lock(s_lock);
        here = s_window && s_thread == ::GetCurrentThreadId();
    }
    if (here) {
        if (task) task();
        return true;
    }
    KernelHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) return false;
    // Written on the UI thread before the event is set.
    bool ran = false;
    std::shared_ptr<Signal> signal;
    try {
        signal = std::make_shared<Signal>(done.Get());
    } catch (...) {
        return false;
    }
    try {
        Post([task = std::move(task), signal, &ran] {
            if (task) task();
            ran = true;
        });
    } catch (...) {
        // The copy in the lambda went with it.
    }
    // Only the task's copy is left, if any: the event is set when it goes.
    signal.reset();
    ::WaitForSingleObject(done.Get(), INFINITE);
    return ran;
}

HWND Window() {
    ScopedSrwLock lock(s_lock);
    return s_window;
}

UINT Message() {
    ScopedSrwLock lock(s_lock);
    return s_window ? TaskMessage() : 0;
}

}  // namespace uitask
}  // namespace win
