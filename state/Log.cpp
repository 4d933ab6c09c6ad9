#include "state/Log.h"

#include <process.h>

#include <utility>

#include "state/Brand.h"
#include "state/Paths.h"
#include "win/Lock.h"

namespace {

// What the last line may wait for the disk (and for other launchers' writes) when
// the launcher ends.
constexpr DWORD kShutDownWaitMs = 5000;
// How long a batch waits for another process's write before it writes all the same.
constexpr DWORD kWriteTurnWaitMs = 3000;
// How long the writer waits for more lines before it ends; the next line starts
// another. An idle thread is not free (under Wine it holds about 1 MB).
constexpr DWORD kWriterIdleMs = 1000;

// Set by the start line: code that runs outside a launcher run (the unit tests)
// leaves no log in the data folder.
volatile LONG s_logStarted = 0;

std::uint64_t Ticks(const FILETIME& f) { return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; }

// The offset of a local time from UTC taken a moment before, to the minute: what the
// lines' stamps are, daylight saving time included. (Wine's zone information can
// call a time daylight time before its rule says.)
int MinutesEastOfUtc(const FILETIME& utc, const SYSTEMTIME& local) {
    FILETIME localTicks;
    if (!::SystemTimeToFileTime(&local, &localTicks)) return 0;
    const long long difference = static_cast<long long>(Ticks(localTicks) - Ticks(utc));
    const long long minute = 60LL * 10000000;
    return static_cast<int>((difference + (difference >= 0 ? minute / 2 : -minute / 2)) / minute);
}

// Local time's offset now.
int LocalMinutesEastOfUtc() {
    FILETIME utc;
    ::GetSystemTimeAsFileTime(&utc);
    SYSTEMTIME local;
    ::GetLocalTime(&local);
    return MinutesEastOfUtc(utc, local);
}

}  // namespace

CLogFile::CLogFile(std::wstring path, std::uint64_t limit) : m_path(std::move(path)), m_limit(limit) {
    // Several launchers append to the same file, and an append is not one step
    // everywhere: under Wine two processes that write at once can land at the same
    // end, and one line overwrites the other.
    m_writeMutex.Reset(::CreateMutexW(nullptr, FALSE, L"Local\\QuoviTarnlet.LogWrite"));
    ::InitializeConditionVariable(&m_wake);
    ::InitializeConditionVariable(&m_progress);
}

CLogFile::~CLogFile() { Close(INFINITE); }

void CLogFile::Write(const std::wstring& text) {
    FILETIME utc;
    ::GetSystemTimeAsFileTime(&utc);
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    const int offset = MinutesEastOfUtc(utc, t);
    LogStamp stamp = {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
    std::string line;
    try {
        line = FormatLogLine(stamp, text);
    } catch (...) {
        return;  // out of memory: the event goes unlogged
    }
    win::ScopedLock lock(m_lock);
    ++m_queued;
    if (m_closing || m_noWriter || m_queue.size() >= kQueueLimit) {
        ++m_dropped;
        ++m_finished;
        ::WakeAllConditionVariable(&m_progress);
        return;
    }
    // The writer starts with a line to write.
    if (!m_writing && !m_held && !StartWriter()) {
        ++m_dropped;
        ++m_finished;
        return;
    }
    try {
        // Daylight saving time began or ended (or the zone was changed): the lines
        // from here on are in another offset, and say so first.
        if (m_offsetKnown && offset != m_offset) {
            m_queue.push_back(FormatLogLine(stamp, L"times now in " + UtcOffsetText(offset)));
            ++m_queued;
        }
        m_offset = offset;
        m_offsetKnown = true;
        m_queue.push_back(std::move(line));
    } catch (...) {
        ++m_dropped;
        ++m_finished;
        return;
    }
    ::WakeConditionVariable(&m_wake);
}

bool CLogFile::StartWriter() {
    // One that ended when idle has only to return: it is gone before the next one
    // starts, so that lines keep their order and the destructor's wait covers every
    // writer.
    if (m_thread) ::WaitForSingleObject(m_thread.Get(), INFINITE);
    m_thread.Reset();
    uintptr_t thread =
        _beginthreadex(nullptr, 64 * 1024, &CLogFile::WriterMain, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) {
        m_noWriter = true;
        return false;
    }
    m_thread.Reset(reinterpret_cast<HANDLE>(thread));
    m_writing = true;
    return true;
}

void CLogFile::HoldWriter() {
    win::ScopedLock lock(m_lock);
    m_held = true;
}

void CLogFile::EndHold() {
    if (!m_held) return;
    m_held = false;
    if (m_writing || m_queue.empty()) return;
    if (m_noWriter || !StartWriter()) {
        // Nothing will write them.
        m_dropped += m_queue.size();
        m_finished += m_queue.size();
        m_queue.clear();
        ::WakeAllConditionVariable(&m_progress);
    }
}

void CLogFile::ReleaseWriter() {
    win::ScopedLock lock(m_lock);
    EndHold();
}

std::vector<std::string> CLogFile::TakeHeldLines() {
    std::vector<std::string> lines;
    if (!::TryEnterCriticalSection(m_lock.Native())) return lines;
    if (m_held) {
        lines.swap(m_queue);
        m_finished += lines.size();
        ::WakeAllConditionVariable(&m_progress);
    }
    ::LeaveCriticalSection(m_lock.Native());
    return lines;
}

bool CLogFile::Flush(DWORD timeoutMs) {
    DWORD start = ::GetTickCount();
    win::ScopedLock lock(m_lock);
    // Held lines would never be written in time.
    EndHold();
    const std::uint64_t target = m_queued;
    while (m_finished < target) {
        DWORD spent = ::GetTickCount() - start;
        if (timeoutMs != INFINITE && spent >= timeoutMs) return false;
        ::SleepConditionVariableCS(&m_progress, m_lock.Native(), timeoutMs == INFINITE ? INFINITE : timeoutMs - spent);
    }
    return true;
}

bool CLogFile::Close(DWORD timeoutMs) {
    {
        win::ScopedLock lock(m_lock);
        EndHold();
        m_closing = true;
        ::WakeAllConditionVariable(&m_wake);
    }
    if (!m_thread) return true;
    if (::WaitForSingleObject(m_thread.Get(), timeoutMs) != WAIT_OBJECT_0) return false;
    m_thread.Reset();
    return true;
}

unsigned __stdcall CLogFile::WriterMain(void* self) {
    CLogFile* log = static_cast<CLogFile*>(self);
    // A throw leaving a thread's entry would end the process. The writer ends
    // instead; what it had not written counts as left out, so that no wait is kept
    // waiting for it, and the next line starts a writer that says so.
    try {
        log->WriterLoop();
    } catch (...) {
        win::ScopedLock lock(log->m_lock);
        log->m_dropped += log->m_queued - log->m_finished;
        log->m_finished = log->m_queued;
        log->m_queue.clear();
        log->m_writing = false;
        ::WakeAllConditionVariable(&log->m_progress);
    }
    return 0;
}

void CLogFile::WriterLoop() {
    std::vector<std::string> lines;
    for (;;) {
        std::uint64_t dropped;
        {
            win::ScopedLock lock(m_lock);
            while (m_queue.empty() && !m_closing) {
                if (!::SleepConditionVariableCS(&m_wake, m_lock.Native(), kWriterIdleMs) && m_queue.empty() && !m_closing) {
                    m_writing = false;
                    return;
                }
            }
            if (m_queue.empty()) return;
            lines.swap(m_queue);
            dropped = m_dropped;
            m_dropped = 0;
        }
        const size_t batch = lines.size();
        if (dropped) {
            SYSTEMTIME t;
            ::GetLocalTime(&t);
            LogStamp stamp = {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
            try {
                lines.insert(lines.begin(), FormatLogLine(stamp, std::to_wstring(dropped) + L" lines left out"));
            } catch (...) {
            }
        }
        WriteLines(lines);
        lines.clear();
        win::ScopedLock lock(m_lock);
        m_finished += batch;
        ::WakeAllConditionVariable(&m_progress);
    }
}

void CLogFile::WriteLines(const std::vector<std::string>& lines) {
    // One process at a time from the open to the close; an abandoned turn (a launcher
    // that was killed while writing) is taken over.
    bool turn = false;
    if (m_writeMutex) {
        DWORD wait = ::WaitForSingleObject(m_writeMutex.Get(), kWriteTurnWaitMs);
        turn = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
    struct EndTurn {
        HANDLE mutex;
        ~EndTurn() {
            if (mutex) ::ReleaseMutex(mutex);
        }
    } endTurn{turn ? m_writeMutex.Get() : nullptr};
    // Opened per batch, for appending: another launcher may write to the same file.
    auto open = [this] {
        return win::KernelHandle(::CreateFileW(m_path.c_str(), FILE_APPEND_DATA,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    auto sizeOf = [](const win::KernelHandle& file) {
        LARGE_INTEGER size = {};
        return ::GetFileSizeEx(file.Get(), &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    };
    win::KernelHandle file = open();
    if (!file) return;
    std::uint64_t size = sizeOf(file);
    std::string chunk;
    auto put = [&] {
        DWORD written = 0;
        if (!chunk.empty()) ::WriteFile(file.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr);
        size += written;
        chunk.clear();
    };
    bool canMove = true;
    for (const std::string& line : lines) {
        if (canMove && LogNeedsRotation(size + chunk.size(), line.size(), m_limit)) {
            put();
            file.Reset();
            const std::wstring older = m_path + L".1";
            // When another program holds the file, this batch goes on growing it.
            canMove = ::MoveFileExW(m_path.c_str(), older.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
            file = open();
            if (!file) return;
            size = sizeOf(file);
        }
        chunk += line;
    }
    put();
}

namespace {

// The process's log once it is made, for the crash handler, which must not wait
// for its making.
CLogFile* volatile s_appLog = nullptr;

CLogFile& AppLog() {
    // Never freed: at the end a writer stuck on a slow disk may still be using it.
    static CLogFile* log = new CLogFile(GetDataFolder() + L"Tarnlet.log");
    s_appLog = log;
    return *log;
}

}  // namespace

void LogEvent(const std::wstring& text) {
    if (!s_logStarted) return;
    try {
        AppLog().Write(text);
    } catch (...) {
    }
}

void LogStart(const wchar_t* mode) {
    ::InterlockedExchange(&s_logStarted, 1);
    LogEvent(std::wstring(L"start: ") + mode + L" run, version " + TARNLET_VERSION_TEXT + L", times in " +
             UtcOffsetText(LocalMinutesEastOfUtc()));
}

void LogShutDown(int exitCode) {
    LogEvent(L"shut-down, exit code " + std::to_wstring(exitCode));
    try {
        AppLog().Close(kShutDownWaitMs);
    } catch (...) {
    }
}

void LogHoldWriter() {
    try {
        AppLog().HoldWriter();
    } catch (...) {
    }
}

void LogReleaseWriter() {
    try {
        AppLog().ReleaseWriter();
    } catch (...) {
    }
}

std::string TakeHeldLogLines() {
    CLogFile* log = s_appLog;
    if (!log) return std::string();
    try {
        std::string text;
        for (const std::string& line : log->TakeHeldLines()) text += line;
        return text;
    } catch (...) {
        return std::string();
    }
}
