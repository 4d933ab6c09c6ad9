#include "app/CrashHandler.h"

#include <windows.h>
#include <dbghelp.h>

#include <exception>
#include <string>
#include <vector>

#include "app/CrashRules.h"
#include "state/Log.h"
#include "state/LogText.h"
#include "state/Paths.h"
#include "win/Handles.h"

namespace {

// What the crash's own work may take before the process ends regardless.
constexpr DWORD kCrashWorkLimitMs = 30000;
// Raised for a C++ exception that nothing caught, so that it is handled as any other.
constexpr DWORD kUncaughtCppException = 0xE0545231;
const wchar_t kMarkerName[] = L"LastCrash.txt";

// Worked out at start: the crash itself needs no path from elsewhere.
std::wstring* s_dumpFolder = nullptr;  // ...\Dumps\ in the local data folder
std::wstring* s_dataFolder = nullptr;  // where the log is
std::wstring* s_logPath = nullptr;
std::wstring* s_dbghelpPath = nullptr;
volatile LONG s_crashing = 0;
volatile DWORD s_crashingThread = 0;
volatile DWORD s_workerThread = 0;

struct CrashJob {
    EXCEPTION_POINTERS* pointers;
    DWORD thread;
};

using MiniDumpWriteDumpProc = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                            PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// The second try of a dump over the limit: the other threads without their stacks.
BOOL CALLBACK OnlyFaultingStack(PVOID param, const PMINIDUMP_CALLBACK_INPUT input, PMINIDUMP_CALLBACK_OUTPUT output) {
    if (!input || !output) return TRUE;
    const DWORD faulting = *static_cast<DWORD*>(param);
    if (input->CallbackType == IncludeThreadCallback) return input->IncludeThread.ThreadId == faulting;
    if ((input->CallbackType == ThreadCallback || input->CallbackType == ThreadExCallback) &&
        input->Thread.ThreadId != faulting)
        output->ThreadWriteFlags &= ~ThreadWriteStack;
    return TRUE;
}

std::uint64_t Ticks(const FILETIME& f) { return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; }

std::uint64_t FileSize(HANDLE file) {
    LARGE_INTEGER size = {};
    return ::GetFileSizeEx(file, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

// The file's first bytes, as many as the check of a dump looks at.
std::string ReadHead(HANDLE file) {
    std::string head(kCrashDumpHeadBytes, '\0');
    DWORD read = 0;
    if (::SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !::ReadFile(file, &head[0], static_cast<DWORD>(head.size()), &read, nullptr))
        read = 0;
    head.resize(read);
    return head;
}

// Writes the dump; empty on success, otherwise why there is none.
std::wstring WriteDump(const CrashJob& job, const std::wstring& path) {
    // Loaded now: a run without a crash never needs it. From the system folder only,
    // so that no copy beside the program is picked up; never freed, as the process ends.
    HMODULE dbghelp = ::LoadLibraryExW(s_dbghelpPath->c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!dbghelp) return L"dbghelp.dll not loaded, error " + std::to_wstring(::GetLastError());
    auto write = reinterpret_cast<MiniDumpWriteDumpProc>(
        reinterpret_cast<void*>(::GetProcAddress(dbghelp, "MiniDumpWriteDump")));
    if (!write) return L"no MiniDumpWriteDump";
    win::KernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return L"file not created, error " + std::to_wstring(::GetLastError());
    MINIDUMP_EXCEPTION_INFORMATION exception = {job.thread, job.pointers, FALSE};
    // A normal dump with the threads' details: stacks and modules, no heap, so no
    // page's cookies or user name unless a stack holds them.
    const MINIDUMP_TYPE type = static_cast<MINIDUMP_TYPE>(MiniDumpNormal | MiniDumpWithThreadInfo);
    BOOL ok = write(::GetCurrentProcess(), ::GetCurrentProcessId(), file.Get(), type, &exception, nullptr, nullptr);
    std::wstring failure = ok ? L"" : L"MiniDumpWriteDump failed, error " + std::to_wstring(::GetLastError());
    std::uint64_t size = FileSize(file.Get());
    if (ok && size > kCrashDumpSizeLimit) {
        // Many deep stacks: start again with the faulting thread's stack alone.
        ::SetFilePointer(file.Get(), 0, nullptr, FILE_BEGIN);
        ::SetEndOfFile(file.Get());
        DWORD thread = job.thread;
        MINIDUMP_CALLBACK_INFORMATION only = {OnlyFaultingStack, &thread};
        ok = write(::GetCurrentProcess(), ::GetCurrentProcessId(), file.Get(), type, &exception, nullptr, &only);
        size = FileSize(file.Get());
        if (!ok)
            failure = L"MiniDumpWriteDump failed, error " + std::to_wstring(::GetLastError());
        else if (size > kCrashDumpSizeLimit)
            failure = L"over 16 MB (" + std::to_wstring(size) + L" bytes) with one stack";
    }
    ::FlushFileBuffers(file.Get());
    // A full disk can cut a dump short while the writer still says it succeeded.
    if (failure.empty()) {
        const std::wstring fault = CrashDumpFault(ReadHead(file.Get()), FileSize(file.Get()));
        if (!fault.empty()) failure = L"written but not whole (" + fault + L")";
    }
    file.Reset();
    if (!failure.empty()) {
        ::DeleteFileW(path.c_str());
        return failure;
    }
    return L"";
}

// Only the newest sound dumps stay, and always the one just written.
void RemoveOldDumps(const std::wstring& justWritten) {
    std::vector<CrashDumpFile> files;
    WIN32_FIND_DATAW found;
    {
        win::FileFind search(::FindFirstFileW((*s_dumpFolder + L"*.dmp").c_str(), &found));
        if (!search) return;
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            files.push_back({found.cFileName, Ticks(found.ftLastWriteTime), true});
        } while (::FindNextFileW(search.Get(), &found));
    }
    for (CrashDumpFile& f : files) {
        if (f.name == justWritten || !IsCrashDumpName(f.name)) continue;
        win::KernelHandle file(::CreateFileW((*s_dumpFolder + f.name).c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        // One that cannot be read now is left to the next crash.
        if (file) f.sound = CrashDumpFault(ReadHead(file.Get()), FileSize(file.Get())).empty();
    }
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    for (const std::wstring& name : CrashDumpsToRemove(files, Ticks(now), justWritten))
        ::DeleteFileW((*s_dumpFolder + name).c_str());
}

// What the next start reports: the dump's name, written whole.
void LeaveMarker(const std::wstring& dump) {
    const std::wstring marker = *s_dumpFolder + kMarkerName, temp = marker + L".new";
    {
        win::KernelHandle file(
            ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return;
        std::string text(dump.begin(), dump.end());  // the name is ASCII
        DWORD written = 0;
        ::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        ::FlushFileBuffers(file.Get());
    }
    // Where a folder stands in the note's place, the new file would stay for ever.
    if (!::MoveFileExW(temp.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        ::DeleteFileW(temp.c_str());
}

// The log's writer thread may be the one that faulted, may wait on a lock the faulting
// thread holds, and ends with the process before it gets to the line: the line is
// appended here, in the log's own format, by one write of its own.
void AppendLogLine(const std::wstring& text) {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    // Before the first window the log's lines wait in memory: they go first.
    std::string line = TakeHeldLogLines() +
                       FormatLogLine({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds}, text);
    win::KernelHandle file(::CreateFileW(s_logPath->c_str(), FILE_APPEND_DATA,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    DWORD written = 0;
    ::WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::FlushFileBuffers(file.Get());
}

DWORD WINAPI CrashWork(void* param) {
    const CrashJob& job = *static_cast<CrashJob*>(param);
    const EXCEPTION_RECORD& record = *job.pointers->ExceptionRecord;
    try {
        SYSTEMTIME utc;
        ::GetSystemTime(&utc);
        std::wstring name = CrashDumpName(
            {utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds},
            ::GetCurrentProcessId());
        CreateFolderPath(s_dumpFolder->c_str());
        CreateFolderPath(s_dataFolder->c_str());  // gone since the start, the line would be lost
        std::wstring failure = WriteDump(job, *s_dumpFolder + name);
        if (!failure.empty()) name.clear();
        RemoveOldDumps(name);
        LeaveMarker(name);
        AppendLogLine(CrashLogText(record.ExceptionCode, reinterpret_cast<std::uintptr_t>(record.ExceptionAddress),
                                   job.thread, name, failure));
    } catch (...) {
        // Out of memory at the worst time: the process ends all the same.
    }
    return 0;
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers) {
    const DWORD self = ::GetCurrentThreadId();
    const UINT code = pointers && pointers->ExceptionRecord ? pointers->ExceptionRecord->ExceptionCode : 1;
    if (::InterlockedCompareExchange(&s_crashing, 1, 0) != 0) {
        // A fault in the crash's own work ends the process now; another thread's
        // waits while the first is written, which then ends the process.
        if (self == s_crashingThread || self == s_workerThread) ::TerminateProcess(::GetCurrentProcess(), code);
        ::Sleep(kCrashWorkLimitMs * 2);
        ::TerminateProcess(::GetCurrentProcess(), code);
    }
    s_crashingThread = self;
    if (pointers && pointers->ExceptionRecord && s_dumpFolder) {
        CrashJob job = {pointers, self};
        // Another thread does the work: this one's stack may be all but used up (a
        // stack overflow), and a dump is best taken of a thread that stands still.
        DWORD worker = 0;
        win::KernelHandle thread(::CreateThread(nullptr, 256 * 1024, CrashWork, &job, 0, &worker));
        if (thread) {
            s_workerThread = worker;
            ::WaitForSingleObject(thread.Get(), kCrashWorkLimitMs);
        } else {
            CrashWork(&job);
        }
    }
    ::TerminateProcess(::GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

[[noreturn]] void OnTerminate() {
    ::RaiseException(kUncaughtCppException, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    ::TerminateProcess(::GetCurrentProcess(), kUncaughtCppException);
    for (;;) {
    }
}

// Earlier versions left their dumps and note in the roaming profile: they move to
// the local folder by a rename; what cannot be renamed (another volume, a name
// taken) is deleted, so that no dump goes on travelling with the profile.
void MoveRoamingDumps() {
    const std::wstring roaming = GetRoamingDumpFolder();
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    {
        win::FileFind search(::FindFirstFileW((roaming + L"*").c_str(), &found));
        if (!search) return;
        do {
            const std::wstring name = found.cFileName;
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (IsCrashDumpName(name) || name == kMarkerName))
                names.push_back(name);
        } while (::FindNextFileW(search.Get(), &found));
    }
    size_t moved = 0, deleted = 0;
    if (!names.empty()) CreateFolderPath(s_dumpFolder->c_str());
    for (const std::wstring& name : names) {
        const bool dump = name != kMarkerName;
        if (::MoveFileExW((roaming + name).c_str(), (*s_dumpFolder + name).c_str(), 0))
            moved += dump;
        else if (::DeleteFileW((roaming + name).c_str()))
            deleted += dump;
    }
    ::RemoveDirectoryW(roaming.c_str());  // only when nothing else is in it
    if (moved || deleted)
        LogEvent(L"crash dumps: " + std::to_wstring(moved) + L" moved from the roaming profile to the local data folder, " +
                 std::to_wstring(deleted) + L" deleted there");
}

}  // namespace

void InstallCrashHandler() {
    try {
        const std::wstring data = GetDataFolder();
        s_dumpFolder = new std::wstring(GetDumpFolder());
        s_dataFolder = new std::wstring(data);
        s_logPath = new std::wstring(data + L"Tarnlet.log");
        wchar_t system[MAX_PATH] = {};
        UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
        s_dbghelpPath = new std::wstring(std::wstring(system, n < MAX_PATH ? n : 0) + L"\\dbghelp.dll");
    } catch (...) {
        return;
    }
    ::SetUnhandledExceptionFilter(OnUnhandledException);
    std::set_terminate(OnTerminate);
}

void LogPreviousCrash() {
    if (!s_dumpFolder) return;
    try {
        MoveRoamingDumps();
        // Claimed by a rename: of two launchers starting at once, one says it. A
        // folder in its place is no note, and is left as it is.
        const std::wstring marker = *s_dumpFolder + kMarkerName;
        const DWORD attributes = ::GetFileAttributesW(marker.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
        const std::wstring claimed = marker + L"." + std::to_wstring(::GetCurrentProcessId());
        if (!::MoveFileExW(marker.c_str(), claimed.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
        const DWORD claimedAttributes = ::GetFileAttributesW(claimed.c_str());
        if (claimedAttributes != INVALID_FILE_ATTRIBUTES && (claimedAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // It became a folder in between: put it back.
            if (!::MoveFileExW(claimed.c_str(), marker.c_str(), 0)) ::RemoveDirectoryW(claimed.c_str());
            return;
        }
        std::string dump;
        {
            win::KernelHandle file(::CreateFileW(claimed.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
            char text[128];
            DWORD read = 0;
            if (file && ::ReadFile(file.Get(), text, sizeof(text), &read, nullptr)) dump.assign(text, read);
        }
        ::DeleteFileW(claimed.c_str());
        LogEvent(PreviousCrashLogText(dump));
    } catch (...) {
    }
}
