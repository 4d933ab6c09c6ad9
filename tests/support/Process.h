// Starting and watching the programs under test.
#pragma once

#include <windows.h>

#include <string>

namespace testing_support {

// The running test program's path, and its folder, where every built program lands.
std::wstring ThisProgram();
std::wstring ProgramFolder();
// The arguments that make a test program run only its disabled tests that `filter`
// matches: the children that other tests start in a process of their own.
std::wstring ChildTestArguments(const std::wstring& filter);

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // kills a process that is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` (a path) with `arguments` after the quoted program path.
    bool Start(const std::wstring& program, const std::wstring& arguments = L"");
    // The same, with its first thread held until Resume, so that several programs
    // can be let go at one moment.
    bool StartSuspended(const std::wstring& program, const std::wstring& arguments = L"");
    bool Resume();
    // The exit code, or STILL_ACTIVE when the process has not ended in time.
    DWORD Wait(DWORD timeoutMs);
    bool Running() const;
    DWORD Pid() const { return m_pid; }
    void Kill();

private:
    bool Create(const std::wstring& program, const std::wstring& arguments, DWORD flags);
    HANDLE m_process = nullptr;
    HANDLE m_thread = nullptr;  // only while held
    DWORD m_pid = 0;
};

// Whether a process with exactly this executable name is running now.
bool ProcessRunning(const wchar_t* exeName);

// Polls `condition` every 20 ms until it holds or the time is up.
template <class F>
bool WaitUntil(F condition, DWORD timeoutMs) {
    DWORD start = ::GetTickCount();
    for (;;) {
        if (condition()) return true;
        if (::GetTickCount() - start >= timeoutMs) return false;
        ::Sleep(20);
    }
}

}  // namespace testing_support
