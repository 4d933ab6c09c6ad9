// The diagnostic log, Tarnlet.log in the data folder: one time-stamped line per
// event, written by a thread of its own so that no caller waits for the disk. The
// thread runs while there are lines to write and ends when idle.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "state/LogText.h"
#include "win/Handles.h"
#include "win/Lock.h"

class CLogFile {
public:
    explicit CLogFile(std::wstring path, std::uint64_t limit = kLogSizeLimit);
    // Waits for the writer: owners other than the process's own log end it first.
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Queues one line stamped with the local time now; from any thread. A full
    // queue or a log that cannot be written drops the line. When the local time's
    // offset from UTC is not the previous line's, a line "times now in UTC+09:00"
    // comes first.
    void Write(const std::wstring& text);
    // Waits up to `timeoutMs` until what was queued before the call is written or
    // dropped; true when it was.
    bool Flush(DWORD timeoutMs);
    // Writes what is queued, then ends the writer; later lines are dropped. False
    // when the writer did not end in time (it may still be writing).
    bool Close(DWORD timeoutMs);
    // From now on lines only queue, and no writer starts, until ReleaseWriter (or a
    // Flush or Close): under Wine a thread that starts while the first window is
    // being made slows it down by a few ms.
    void HoldWriter();
    // Starts the writer for the lines that wait, and for every later line.
    void ReleaseWriter();
    // The lines that wait for the release, taken out of the queue, for the crash
    // handler to write itself; none when the writer is not held or when another
    // thread holds the queue's lock (the faulting one may).
    std::vector<std::string> TakeHeldLines();

    const std::wstring& Path() const { return m_path; }

    // Lines queued beyond this wait for nobody: they are counted and left out.
    static constexpr size_t kQueueLimit = 4096;

private:
    static unsigned __stdcall WriterMain(void* self);
    void WriterLoop();
    void WriteLines(const std::vector<std::string>& lines);
    // Under m_lock: a writer for the queue; false (and no writer from now on) when
    // no thread can be had.
    bool StartWriter();
    // Under m_lock: ends the hold; what waits and cannot be written is left out.
    void EndHold();

    const std::wstring m_path;
    const std::uint64_t m_limit;
    win::CriticalSection m_lock;
    CONDITION_VARIABLE m_wake;
    CONDITION_VARIABLE m_progress;
    std::vector<std::string> m_queue;
    std::uint64_t m_queued = 0;   // lines accepted or dropped so far
    std::uint64_t m_finished = 0; // of those, written or given up
    std::uint64_t m_dropped = 0;  // left out since the last note of it
    bool m_closing = false;
    bool m_noWriter = false;
    bool m_writing = false;  // a writer runs and will take what is queued
    bool m_held = false;     // lines wait for ReleaseWriter
    int m_offset = 0;  // of the local time from UTC, in minutes, at the last line queued
    bool m_offsetKnown = false;
    win::KernelHandle m_thread;
    // Shared by every process's log writer: one append at a time.
    win::KernelHandle m_writeMutex;
};

// The process's log in the data folder. Its calls never fail and never wait long;
// before the start line nothing is logged.
void LogEvent(const std::wstring& text);
// The first line, "start: <mode> run, version <dotted version>, times in UTC+08:00".
void LogStart(const wchar_t* mode);
// The last line: writes it and what is still queued (waiting a little for a slow
// disk), then closes the log.
void LogShutDown(int exitCode);
// Until LogReleaseWriter (or the shut-down), lines wait in memory: no thread of the
// log's starts before the first window.
void LogHoldWriter();
void LogReleaseWriter();
// The lines that wait for the release, for a crash that ends the process before
// it; empty when there are none or they cannot be had at once.
std::string TakeHeldLogLines();
