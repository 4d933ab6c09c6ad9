// Background HTTP requests through WinINet: a queue served by worker threads that
// tell each request's own completions of its start, its progress and its end.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "net/DownloadLimit.h"
#include "net/DownloadResult.h"
#include "net/UrlNames.h"
#include "win/Handles.h"
#include "win/Lock.h"

// Lets a client end one request early. The client keeps one share, the worker's copy
// of the request another. A cancelled request leaves its attempts at the next stop
// check and ends with DL_STOPPED through its finished completion.
class CDownloadCancel {
public:
    void Cancel() { ::InterlockedExchange(&m_nCancelled, 1); }
    bool Cancelled() const { return m_nCancelled != 0; }

private:
    volatile LONG m_nCancelled = 0;
};

// How a request ended, as its finished completion is told.
struct DownloadOutcome {
    int code = DL_STOPPED;  // DL_OK, or the failure (DownloadResult.h)
    int httpStatus = 0;     // the reply's status; 0 when none was read
    std::wstring file;      // the target after naming; empty when the body was not saved
};

// What a client hands the worker; the worker keeps its own copy, so the client's
// record may go as soon as AddRequest returns. The completions run on a worker
// thread, one request's one after another; each may be empty.
struct DownloadRequest {
    std::wstring url;
    std::wstring target;
    int kind = 0;  // what the request is, for the log (DownloadKind.h)
    int nameFromUrl = 0;
    int deleteOnFailure = 1;
    // The most bytes the saved body may have; 0: no limit of the request's own.
    std::uint64_t maxBytes = 0;
    // The whole request ends within it; 0: no limit of its own.
    std::uint32_t wholeMs = 0;
    // The attempt fails once fewer than paceMinBytes arrived in paceWindowMs; 0: no floor.
    std::uint32_t paceWindowMs = 0;
    std::uint64_t paceMinBytes = 0;
    std::shared_ptr<CDownloadCancel> cancel;  // null: the request cannot be cancelled

    // A worker has taken the request.
    std::function<void()> onStarted;
    // After each block of the body has been read, before it is kept: 0 to 100.
    std::function<void(int percent)> onProgress;
    // Once, at the end, unless the worker is stopping; a failed request's file is
    // deleted after it has returned.
    std::function<void(const DownloadOutcome& outcome)> onFinished;

    void SetLimits(const ReplyLimits& limits) {
        maxBytes = limits.maxBytes;
        wholeMs = limits.wholeMs;
        paceWindowMs = limits.paceWindowMs;
        paceMinBytes = limits.paceMinBytes;
    }

    bool IsCancelled() const { return cancel && cancel->Cancelled(); }
};

// Owns one thread; the routine polls m_bStop.
class CThreadHolder {
public:
    CThreadHolder() = default;
    virtual ~CThreadHolder();
    CThreadHolder(const CThreadHolder&) = delete;
    CThreadHolder& operator=(const CThreadHolder&) = delete;

    static unsigned __stdcall ThreadProc(void* holder);

    win::KernelHandle m_hThread;
    volatile LONG m_bStop = 1;
    unsigned (*m_pfnRoutine)(void*) = nullptr;
    void* m_pParam = nullptr;
};

class CHttpDownloader;

// The WinINet handles of the attempt a worker is making. Stop closes them from its own
// thread, which cancels a pending call; whoever takes a handle out closes it, so none
// is closed twice. Calls on them are made through Call, never while Stop closes them.
class CTransferHandles {
public:
    CTransferHandles() = default;
    ~CTransferHandles();
    CTransferHandles(const CTransferHandles&) = delete;
    CTransferHandles& operator=(const CTransferHandles&) = delete;

    // Keeps the handle for the attempt; once cancelled, closes it and returns false.
    bool Keep(HINTERNET handle);
    // Makes one call (it must not block: the connection is asynchronous) unless
    // cancelled; false when cancelled. `error` is the call's last error on failure.
    template <class F>
    bool Call(F call, BOOL& returned, DWORD& error) {
        win::ScopedLock lock(m_lock);
        if (m_bCancelled) return false;
        returned = call() ? TRUE : FALSE;
        error = returned ? 0 : ::GetLastError();
        return true;
    }
    // Closes the kept handles, the newest first.
    void CloseAll();
    // Closes them and refuses any more.
    void Cancel();

private:
    void Close(bool cancel);

    win::CriticalSection m_lock;
    HINTERNET m_handles[3] = {};
    int m_nCount = 0;
    bool m_bCancelled = false;
};

struct DownloadWorker {
    CThreadHolder holder;
    CHttpDownloader* owner = nullptr;
    // Set under the queue's lock by a worker that has ended for want of work; its
    // record goes with the next call that looks at the workers.
    bool ended = false;
    win::KernelHandle m_hWake;
    // Set once by Stop (manual reset): ends the wait for a call WinINet still runs.
    win::KernelHandle m_hStop;
    CTransferHandles transfer;
};

class CHttpDownloader {
public:
    CHttpDownloader();
    ~CHttpDownloader();
    CHttpDownloader(const CHttpDownloader&) = delete;
    CHttpDownloader& operator=(const CHttpDownloader&) = delete;

    // Lets the downloader serve requests, with one worker to begin with; each request
    // that finds no idle worker starts another, up to m_nThreads. A worker with nothing
    // to do for the idle time ends.
    bool Start();
    bool AddRequest(const DownloadRequest& request);
    void Stop();

    bool IsStarted() const { return m_bStarted != 0; }
    // Worker threads that Stop had to terminate because they did not end in time.
    int TerminatedThreads() const { return m_nTerminated; }
    // Connect, send and receive limit of every request, in milliseconds.
    void SetTimeout(DWORD ms) { m_timeoutMs = ms; }
    // How long a worker waits for a request before it ends, in milliseconds.
    void SetIdleTime(DWORD ms) { m_idleMs = ms; }

    volatile LONG m_bStarted = 0;
    int m_nThreads = 2;
    // Each worker's stack reservation (committed as it grows).
    static constexpr unsigned kWorkerStackBytes = 256 * 1024;

private:
    static unsigned WorkerLoop(void* worker);
    // One request from its start to its end. A throw from its completions ends the
    // request as failed, never the worker.
    void ServeRequest(DownloadWorker& worker, DownloadRequest& request);
    // The one attempt: its result, with the reply's status in `status`.
    int PerformRequest(DownloadWorker& worker, DownloadRequest& request, int& status);
    // Under m_workersLock: one more worker, counted live before its thread runs.
    bool StartWorker();
    // Under m_workersLock: lets go of the workers whose threads ended for want of work.
    void ReleaseEndedWorkers();

    std::list<std::unique_ptr<DownloadRequest>> m_queue;
    win::CriticalSection m_queueLock;
    // Start, Stop and AddRequest may come from a worker's callback as well.
    win::CriticalSection m_workersLock;
    std::list<std::unique_ptr<DownloadWorker>> m_workers;
    // Stops under way; Start refuses meanwhile, so that a callback running during a
    // stop cannot leave threads behind it.
    int m_nStopping = 0;
    // Under m_queueLock: workers waiting for a request, and workers that have not
    // ended. A worker ends only under that lock with the queue empty, so a request
    // queued after that finds it gone and starts another.
    int m_nIdle = 0;
    int m_nLive = 0;
    DWORD m_idleMs = 2000;
    DWORD m_timeoutMs = 30000;
    volatile LONG m_nTerminated = 0;
};
