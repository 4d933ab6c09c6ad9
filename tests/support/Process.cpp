/*
 * Locates the test program's folder, and starts, waits for and ends child processes. A
 * ChildProcess owns at most one process at a time: both ways of starting go through Create, which
 * first kills the previous child, and the destructor kills the last one. The thread handle is kept
 * only between StartSuspended and Resume.
 */
#include "support/Process.h"

#include <tlhelp32.h>
#include <cwchar>

#include <vector>

namespace testing_support {

std::wstring ThisProgram() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::wstring ProgramFolder() {
    std::wstring p = ThisProgram();
    // The + 1 keeps the final separator, so file names can be appended directly: "C:\t\a.exe"
    // gives "C:\t\".
    return p.substr(0, p.find_last_of(L"\\/") + 1);
}

std::wstring ChildTestArguments(const std::wstring& filter) {
    return L"--gtest_also_run_disabled_tests --gtest_filter=" + filter;
}

ChildProcess::~ChildProcess() {
    Kill();
}

bool ChildProcess::Start(const std::wstring& program, const std::wstring& arguments) {
    // The comma expression drops the thread handle at once and still yields true, so a later
    // Resume returns false.
    return Create(program, arguments, 0) && (::CloseHandle(m_thread), m_thread = nullptr, true);
}

bool ChildProcess::StartSuspended(const std::wstring& program, const std::wstring& arguments) {
    return Create(program, arguments, CREATE_SUSPENDED);
}

bool ChildProcess::Resume() {
    if (!m_thread) return false;
    // ResumeThread returns the previous suspend count, and -1 as a DWORD when it fails.
    bool resumed = ::ResumeThread(m_thread) != static_cast<DWORD>(-1);
    ::CloseHandle(m_thread);
    m_thread = nullptr;
    return resumed;
}

bool ChildProcess::Create(const std::wstring& program, const std::wstring& arguments, DWORD flags) {
    Kill();
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    // CreateProcessW may write into the command line, so it gets a mutable, terminated copy.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi))
        return false;
    m_thread = pi.hThread;
    m_process = pi.hProcess;
    m_pid = pi.dwProcessId;
    return true;
}

DWORD ChildProcess::Wait(DWORD timeoutMs) {
    if (!m_process) return STILL_ACTIVE;
    // A process whose real exit code equals STILL_ACTIVE cannot be told from one still running.
    if (::WaitForSingleObject(m_process, timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(m_process, &code);
    return code;
}

bool ChildProcess::Running() const {
    return m_process && ::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT;
}

void ChildProcess::Kill() {
    if (m_thread) {
        ::CloseHandle(m_thread);
        m_thread = nullptr;
    }
    if (!m_process) return;
    // A child that was never resumed counts as running too. Termination is asynchronous, hence the
    // wait of up to five seconds before the handle is closed.
    if (Running()) {
        ::TerminateProcess(m_process, 1);
        ::WaitForSingleObject(m_process, 5000);
    }
    ::CloseHandle(m_process);
    m_process = nullptr;
    m_pid = 0;
}

bool ProcessRunning(const wchar_t* exeName) {
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W e = {};
    e.dwSize = sizeof(e);
    bool found = false;
    // The comparison is case-sensitive, and the walk ends at the first match.
    for (BOOL ok = ::Process32FirstW(snap, &e); ok && !found; ok = ::Process32NextW(snap, &e))
        found = std::wcscmp(e.szExeFile, exeName) == 0;
    ::CloseHandle(snap);
    return found;
}

}  // namespace testing_support
