#include "net/HttpDownloader.h"

#include <process.h>

#include <cwchar>
#include <exception>
#include <vector>

#include "net/DownloadLimit.h"
#include "net/DownloadSink.h"
#include "state/Log.h"
#include "state/Paths.h"
#include "state/SysUtil.h"
#include "win/Lock.h"
#include "win/WinInet.h"

namespace {

// Waits up to 5 s for a worker's thread that was asked to stop, then terminates it.
void EndWorkerThread(DownloadWorker& worker, volatile LONG* terminated = nullptr) {
    HANDLE thread = worker.holder.m_hThread.Get();
    if (!thread) return;
    if (::WaitForSingleObject(thread, 5000) == WAIT_TIMEOUT) {
        // Last resort only: a thread killed inside the heap or WinINet can hang the
        // process's exit.
        ::TerminateThread(thread, 0);
        if (terminated) ::InterlockedIncrement(terminated);
    }
    worker.holder.m_hThread.Reset();
}

// Asks a worker to stop: sets its flag, wakes it and cancels its transfer.
void AskWorkerToStop(DownloadWorker& worker) {
    ::InterlockedExchange(&worker.holder.m_bStop, 1);
    if (worker.m_hStop) ::SetEvent(worker.m_hStop.Get());
    if (worker.m_hWake) ::SetEvent(worker.m_hWake.Get());
    worker.transfer.Cancel();
}

// The request's file name, before its attempt: DL_OK, or the failure the attempt
// reports when it reaches the naming step.
int NameTarget(DownloadRequest& request) {
    if (request.target.empty() || !request.nameFromUrl) return DL_OK;
    // The name comes from outside: it must stay a plain name inside the folder.
    std::wstring name = LastPathSegment(request.url);
    if (!IsPlainFileName(name)) return DL_ERR_CREATE_FILE;
    request.target = AddTrailingBackslash(request.target) + name;
    return DL_OK;
}

bool Stopping(const volatile LONG& stop) { return stop != 0; }

const DWORD kBlockSize = 10240;

// What WinINet's own threads write when a call of the attempt completes (the
// connection runs in asynchronous mode, so that a worker can leave a call that waits
// on the network when Stop comes; closing the handles does not wake a blocked call
// everywhere). Shared by the attempt and the request handle, freed by the one that
// lets go last: a call left behind may complete long after the attempt has ended.
struct AsyncCall {
    volatile LONG refs = 1;
    win::KernelHandle done;  // manual reset; cleared before each call
    volatile DWORD ok = 0;
    volatile DWORD error = 0;
    unsigned char buffer[kBlockSize];
    DWORD read = 0;

    void AddRef() { ::InterlockedIncrement(&refs); }
    void Release() {
        if (::InterlockedDecrement(&refs) == 0) delete this;
    }
};

void CALLBACK OnInternetStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
    AsyncCall* call = reinterpret_cast<AsyncCall*>(context);
    if (!call) return;
    if (status == INTERNET_STATUS_REQUEST_COMPLETE && info) {
        const INTERNET_ASYNC_RESULT* result = static_cast<const INTERNET_ASYNC_RESULT*>(info);
        call->ok = result->dwResult != 0;
        call->error = result->dwError;
        ::SetEvent(call->done.Get());
    } else if (status == INTERNET_STATUS_HANDLE_CLOSING) {
        call->Release();  // the request handle's share
    }
}

// The result of a request whose completion (or whose worker) threw: a failure of the
// launcher's own side, which kept nothing of the body, and not the network's or the
// server's; clients take it as a plain failure.
const int kThrownResult = DL_ERR_WRITE;

// A throw from a client's completion, already logged, on its way to the request's end.
struct CallbackThrew {};

// Which of a request's completions is told.
enum class Told { Started, Progress, Finished };

// Logs what is being thrown, for the request of `kind` (-1: none); only from within
// a catch, and never throws itself.
void LogThrown(int kind, const wchar_t* who, const wchar_t* outcome) noexcept {
    try {
        std::wstring what = L"an unknown exception";
        try {
            throw;
        } catch (const std::exception& e) {
            NarrowToWide(e.what(), what);
        } catch (...) {
        }
        const std::wstring subject = kind < 0 ? L"download worker" : L"download kind " + std::to_wstring(kind);
        LogEvent(subject + L": the " + who + L" threw " + what + L"; " + outcome);
    } catch (...) {
        // Not even the line fits: the request's end matters more than its note.
    }
}

// Runs one of the client's completions; a throw from it comes back as CallbackThrew.
template <class F>
void Tell(const DownloadRequest& request, Told which, F call) {
    try {
        call();
    } catch (...) {
        static const wchar_t* const kNames[] = {L"started callback", L"progress callback", L"finished callback"};
        LogThrown(request.kind, kNames[static_cast<int>(which)],
                  which == Told::Finished ? L"contained" : L"the request ends as failed");
        throw CallbackThrew();
    }
}

// One attempt at a request, step by step: Open (address, session, time-outs,
// connection), Send, ReadStatus, ReadLength and Receive. Each step gives DL_OK to go
// on, or the attempt's result. The handles live with the worker, so that Stop can
// close them; they close when the attempt ends, whatever its outcome, before it lets
// go of its share of the call state.
class CDownloadAttempt {
public:
    // `taken`: when the worker took the request (GetTickCount), for its whole time.
    CDownloadAttempt(DownloadWorker& worker, DownloadRequest& request, DWORD timeoutMs, DWORD taken)
        : m_request(request), m_stop(worker.holder.m_bStop), m_stopEvent(worker.m_hStop.Get()),
          m_timeout(timeoutMs), m_taken(taken), m_begun(::GetTickCount()),
          m_pace(request.paceWindowMs, request.paceMinBytes), m_handles(worker.transfer),
          m_closeAtEnd{worker.transfer} {}
    CDownloadAttempt(const CDownloadAttempt&) = delete;
    CDownloadAttempt& operator=(const CDownloadAttempt&) = delete;

    int Open();
    int Send();
    int ReadStatus();
    // The status ReadStatus read; 0 before, or when there was none.
    int Status() const { return m_status; }
    // The length the reply announces for the body to save, within the request's limit.
    int ReadLength(DWORD& length);
    // The announced body into the sink, never more than announced.
    int Receive(DWORD length, IDownloadSink& sink);

private:
    struct CallShare {
        AsyncCall* call = new AsyncCall;
        ~CallShare() { call->Release(); }
    };
    struct CloseAtEnd {
        CTransferHandles& handles;
        ~CloseAtEnd() { handles.CloseAll(); }
    };

    bool CrackUrl();
    int OpenSession();
    int Connect();
    int OpenRequest();
    bool Limit(HINTERNET handle);
    bool Complete();
    // How long the request may still wait: INFINITE without limits, 0 once out of time.
    DWORD TimeLeft() const;
    void ReportProgress(DWORD done, DWORD length);
    // One call through the worker's handles; false when Stop has cancelled them.
    template <class F>
    bool Call(F call) {
        return m_handles.Call(call, m_ok, m_error);
    }
    bool Stopping() const { return m_stop != 0; }

    DownloadRequest& m_request;
    const volatile LONG& m_stop;
    const HANDLE m_stopEvent;
    DWORD m_timeout;
    const DWORD m_taken;
    const DWORD m_begun;
    CReplyPace m_pace;
    CTransferHandles& m_handles;
    // In this order: the handles close before the call state is let go.
    CallShare m_share;
    CloseAtEnd m_closeAtEnd;
    AsyncCall& m_call = *m_share.call;
    std::vector<wchar_t> m_host = std::vector<wchar_t>(2048), m_user = std::vector<wchar_t>(512),
                         m_password = std::vector<wchar_t>(512), m_path = std::vector<wchar_t>(2048);
    URL_COMPONENTSW m_parts = {};
    DWORD m_flags = 0;
    HINTERNET m_internet = nullptr;
    HINTERNET m_connection = nullptr;
    HINTERNET m_http = nullptr;
    BOOL m_ok = FALSE;
    DWORD m_error = 0;
    bool m_stopped = false;
    bool m_timedOut = false;
    int m_status = 0;
};

int CDownloadAttempt::Open() {
    if (!CrackUrl()) return DL_ERR_CONNECT;
    // Only http and https; TLS for https, and never a stale reply from the cache.
    m_flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
    if (m_parts.nScheme == INTERNET_SCHEME_HTTPS) m_flags |= INTERNET_FLAG_SECURE;
    m_call.done.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_call.done) return DL_ERR_CONNECT;
    const int result = OpenSession();
    return result == DL_OK ? Connect() : result;
}

bool CDownloadAttempt::CrackUrl() {
    m_parts.dwStructSize = sizeof(m_parts);
    m_parts.lpszHostName = m_host.data();
    m_parts.dwHostNameLength = static_cast<DWORD>(m_host.size());
    m_parts.lpszUserName = m_user.data();
    m_parts.dwUserNameLength = static_cast<DWORD>(m_user.size());
    m_parts.lpszPassword = m_password.data();
    m_parts.dwPasswordLength = static_cast<DWORD>(m_password.size());
    m_parts.lpszUrlPath = m_path.data();
    m_parts.dwUrlPathLength = static_cast<DWORD>(m_path.size());
    const std::wstring& url = m_request.url;
    return !url.empty() && win::inet::InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &m_parts) &&
           m_host[0] != L'\0' && (m_parts.nScheme == INTERNET_SCHEME_HTTP || m_parts.nScheme == INTERNET_SCHEME_HTTPS);
}

int CDownloadAttempt::OpenSession() {
    m_internet = win::inet::InternetOpenW(L"HTTPDownloader", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                          INTERNET_FLAG_ASYNC);
    if (!m_internet) return DL_ERR_CONNECT;
    if (!m_handles.Keep(m_internet)) return DL_STOPPED;
    if (!Call([&] {
            return win::inet::InternetSetStatusCallbackW(m_internet, &OnInternetStatus) != INTERNET_INVALID_STATUS_CALLBACK;
        }))
        return DL_STOPPED;
    if (!m_ok) return DL_ERR_CONNECT;
    return Limit(m_internet) && !Stopping() ? DL_OK : DL_STOPPED;
}

int CDownloadAttempt::Connect() {
    const wchar_t* user = m_user[0] ? m_user.data() : nullptr;
    const wchar_t* password = m_password[0] ? m_password.data() : nullptr;
    if (!Call([&] {
            m_connection = win::inet::InternetConnectW(m_internet, m_host.data(), m_parts.nPort, user, password,
                                                       INTERNET_SERVICE_HTTP, 0, 0);
            return m_connection != nullptr;
        }))
        return DL_STOPPED;
    if (!m_connection) return DL_ERR_CONNECT;
    if (!m_handles.Keep(m_connection)) return DL_STOPPED;
    return Limit(m_connection) && !Stopping() ? DL_OK : DL_STOPPED;
}

// A server that accepts and then says nothing must not hold a worker for good. Set on
// every handle: not every WinINet passes them down.
bool CDownloadAttempt::Limit(HINTERNET handle) {
    return Call([&] {
        win::inet::InternetSetOptionW(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &m_timeout, sizeof(m_timeout));
        win::inet::InternetSetOptionW(handle, INTERNET_OPTION_SEND_TIMEOUT, &m_timeout, sizeof(m_timeout));
        win::inet::InternetSetOptionW(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &m_timeout, sizeof(m_timeout));
        return true;
    });
}

int CDownloadAttempt::OpenRequest() {
    const wchar_t* objectName = m_path[0] ? m_path.data() : L"/";
    m_call.AddRef();  // the request handle's share, given back when it closes
    if (!Call([&] {
            m_http = win::inet::HttpOpenRequestW(m_connection, L"GET", objectName, nullptr, nullptr, nullptr, m_flags,
                                                 reinterpret_cast<DWORD_PTR>(&m_call));
            return m_http != nullptr;
        }) || !m_http) {
        m_call.Release();
        return Stopping() ? DL_STOPPED : DL_ERR_REQUEST;
    }
    if (!m_handles.Keep(m_http)) return DL_STOPPED;
    return Limit(m_http) && !Stopping() ? DL_OK : DL_STOPPED;
}

int CDownloadAttempt::Send() {
    const int opened = OpenRequest();
    if (opened != DL_OK) return opened;
    ::ResetEvent(m_call.done.Get());
    if (!Call([&] {
            return win::inet::HttpSendRequestW(m_http, nullptr, 0, nullptr, 0);
        }))
        return DL_STOPPED;
    if (!Complete()) {
        if (m_stopped) return DL_STOPPED;
        if (m_timedOut) return DL_ERR_TIMEOUT;
        // WinINet connects only here; a host that cannot be reached is a connect failure.
        return m_error == ERROR_INTERNET_CANNOT_CONNECT || m_error == ERROR_INTERNET_NAME_NOT_RESOLVED ? DL_ERR_CONNECT
                                                                                                      : DL_ERR_REQUEST;
    }
    return Stopping() ? DL_STOPPED : DL_OK;
}

// A call that may have gone pending: waits for it, for Stop or for the end of the
// request's time. A call left pending is cancelled as the attempt closes its handles.
bool CDownloadAttempt::Complete() {
    if (m_ok) return true;
    if (m_error != ERROR_IO_PENDING) return false;
    HANDLE events[2] = {m_call.done.Get(), m_stopEvent};
    const DWORD waited = ::WaitForMultipleObjects(2, events, FALSE, TimeLeft());
    if (waited == WAIT_TIMEOUT) {
        m_timedOut = true;
        return false;
    }
    if (waited != WAIT_OBJECT_0) {
        m_stopped = true;
        return false;
    }
    // Only a call that went pending signals; the next one starts from clear.
    ::ResetEvent(m_call.done.Get());
    m_error = m_call.error;
    return m_call.ok != 0;
}

DWORD CDownloadAttempt::TimeLeft() const {
    const DWORD now = ::GetTickCount();
    DWORD left = INFINITE;
    if (m_request.wholeMs) {
        const DWORD spent = now - m_taken;
        left = spent >= m_request.wholeMs ? 0 : m_request.wholeMs - spent;
    }
    const std::uint64_t failsAt = m_pace.FailsAt();
    if (failsAt != CReplyPace::kNever) {
        const std::uint64_t spent = now - m_begun;
        const std::uint64_t pace = failsAt <= spent ? 0 : failsAt - spent;
        if (pace < left) left = static_cast<DWORD>(pace);
    }
    return left;
}

int CDownloadAttempt::ReadStatus() {
    DWORD status = 0, size = sizeof(status);
    if (!Call([&] {
            return win::inet::HttpQueryInfoW(m_http, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                                             nullptr);
        }))
        return DL_STOPPED;
    if (m_ok && status >= 100) {
        m_status = static_cast<int>(status);
        return status >= 400 ? DL_ERR_HTTP : DL_OK;
    }
    // A reset that WinINet reads as the end of the stream leaves a sent request with an
    // empty reply; one it sees first fails the send. Either way the request failed.
    wchar_t raw[64] = {};
    DWORD rawSize = sizeof(raw) - sizeof(wchar_t);
    if (!Call([&] { return win::inet::HttpQueryInfoW(m_http, HTTP_QUERY_RAW_HEADERS_CRLF, raw, &rawSize, nullptr); }))
        return DL_STOPPED;
    const bool nothing = m_ok ? wcsspn(raw, L"\r\n") == wcslen(raw) : m_error != ERROR_INSUFFICIENT_BUFFER;
    // Otherwise a status line without a number: unreadable, so a failure.
    return nothing ? DL_ERR_REQUEST : DL_ERR_HTTP;
}

int CDownloadAttempt::ReadLength(DWORD& length) {
    // Read as text: the number form stops at 32 bits, and a larger announcement must
    // not look small.
    wchar_t lengthText[256] = {};
    DWORD size = sizeof(lengthText) - sizeof(wchar_t);
    if (!Call([&] { return win::inet::HttpQueryInfoW(m_http, HTTP_QUERY_CONTENT_LENGTH, lengthText, &size, nullptr); }))
        return DL_STOPPED;
    std::uint64_t announced = 0;
    if (!m_ok || !ParseContentLength(lengthText, announced)) return DL_ERR_HTTP;
    // Refused before anything is written. Receive reads no more than was announced,
    // so the saved body can never pass the limit either.
    if (!FitsDownloadLimit(announced, m_request.maxBytes)) return DL_ERR_SIZE;
    length = static_cast<DWORD>(announced);
    return Stopping() ? DL_STOPPED : DL_OK;
}

int CDownloadAttempt::Receive(DWORD length, IDownloadSink& sink) {
    int result = sink.Open();
    if (result != DL_OK) return result;
    DWORD remaining = length;
    while (remaining > 0) {
        if (Stopping() || m_request.IsCancelled()) return DL_STOPPED;
        const DWORD want = remaining < kBlockSize ? remaining : kBlockSize;
        // Into the shared state: a read left pending writes there after the attempt.
        m_call.read = 0;
        if (!Call([&] { return win::inet::InternetReadFile(m_http, m_call.buffer, want, &m_call.read); }))
            return DL_STOPPED;
        if (!Complete()) return m_stopped ? DL_STOPPED : m_timedOut ? DL_ERR_TIMEOUT : DL_ERR_READ;
        const DWORD read = m_call.read;
        // A body that ends before its announced length is a failed read, not a loop.
        if (read == 0) return DL_ERR_READ;
        remaining -= read;
        // Blocks that WinINet had at hand complete at once, without a wait that ends.
        if (!m_pace.Arrived(::GetTickCount() - m_begun, length - remaining) || TimeLeft() == 0) return DL_ERR_TIMEOUT;
        ReportProgress(length - remaining, length);
        result = sink.Add(m_call.buffer, read);
        if (result != DL_OK) return result;
    }
    return DL_OK;
}

// After each block is read and before it is kept.
void CDownloadAttempt::ReportProgress(DWORD done, DWORD length) {
    long long percent = static_cast<long long>(done) * 100 / length;
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (m_request.onProgress)
        Tell(m_request, Told::Progress, [&] { m_request.onProgress(static_cast<int>(percent)); });
}

}  // namespace

CTransferHandles::~CTransferHandles() { CloseAll(); }

bool CTransferHandles::Keep(HINTERNET handle) {
    {
        win::ScopedLock lock(m_lock);
        if (!m_bCancelled && m_nCount < 3) {
            m_handles[m_nCount++] = handle;
            return true;
        }
    }
    win::inet::InternetCloseHandle(handle);
    return false;
}

void CTransferHandles::CloseAll() { Close(false); }

void CTransferHandles::Cancel() { Close(true); }

void CTransferHandles::Close(bool cancel) {
    HINTERNET taken[3] = {};
    int count = 0;
    {
        // Taken out under the lock, closed outside it: a close may have to wait for
        // the call it cancels.
        win::ScopedLock lock(m_lock);
        if (cancel) m_bCancelled = true;
        for (; m_nCount > 0; ++count) {
            taken[count] = m_handles[--m_nCount];
            m_handles[m_nCount] = nullptr;
        }
    }
    for (int i = 0; i < count; ++i) win::inet::InternetCloseHandle(taken[i]);
}

CThreadHolder::~CThreadHolder() {
    ::InterlockedExchange(&m_bStop, 1);
    if (m_hThread) {
        ::WaitForSingleObject(m_hThread.Get(), INFINITE);
        m_hThread.Reset();
    }
}

unsigned __stdcall CThreadHolder::ThreadProc(void* holder) {
    CThreadHolder* self = static_cast<CThreadHolder*>(holder);
    // A throw leaving a thread's entry would end the process. The worker loop keeps
    // its requests' throws to themselves; this catches whatever is left.
    try {
        if (self->m_pfnRoutine) self->m_pfnRoutine(self->m_pParam);
    } catch (...) {
        LogThrown(-1, L"thread's routine", L"its thread ends");
    }
    return 0;
}

CHttpDownloader::CHttpDownloader() = default;

CHttpDownloader::~CHttpDownloader() {
    Stop();
    m_queue.clear();
}

bool CHttpDownloader::Start() {
    win::ScopedLock lock(m_workersLock);
    if (m_bStarted) return true;
    if (m_nStopping) return false;
    ReleaseEndedWorkers();
    int live = 0;
    size_t queued = 0;
    {
        win::ScopedLock queue(m_queueLock);
        live = m_nLive;
        queued = m_queue.size();
    }
    // At least one, which shows that threads can be had; one for each request that
    // waits already, as AddRequest would have started.
    int wanted = queued < static_cast<size_t>(m_nThreads) ? static_cast<int>(queued) : m_nThreads;
    if (wanted < 1) wanted = 1;
    for (; live < wanted; ++live)
        if (!StartWorker()) break;
    m_bStarted = live > 0 ? 1 : 0;
    return m_bStarted != 0;
}

bool CHttpDownloader::StartWorker() {
    std::unique_ptr<DownloadWorker> worker(new DownloadWorker);
    worker->owner = this;
    worker->m_hWake.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    worker->m_hStop.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    worker->holder.m_pfnRoutine = &CHttpDownloader::WorkerLoop;
    worker->holder.m_pParam = worker.get();
    if (!worker->m_hWake || !worker->m_hStop) return false;
    worker->holder.m_bStop = 0;
    {
        win::ScopedLock queue(m_queueLock);
        ++m_nLive;
    }
    uintptr_t thread = _beginthreadex(nullptr, CHttpDownloader::kWorkerStackBytes, &CThreadHolder::ThreadProc, &worker->holder,
                                      STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) {
        worker->holder.m_bStop = 1;
        win::ScopedLock queue(m_queueLock);
        --m_nLive;
        return false;
    }
    worker->holder.m_hThread.Reset(reinterpret_cast<HANDLE>(thread));
    m_workers.push_back(std::move(worker));
    return true;
}

void CHttpDownloader::ReleaseEndedWorkers() {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        bool ended = false;
        {
            win::ScopedLock queue(m_queueLock);
            ended = (*it)->ended;
        }
        // Past its last look at the queue, it has only to return; one that has not
        // yet is left for later rather than waited for here, on a client's thread.
        HANDLE thread = (*it)->holder.m_hThread.Get();
        if (!ended || (thread && ::WaitForSingleObject(thread, 0) != WAIT_OBJECT_0)) {
            ++it;
            continue;
        }
        (*it)->holder.m_hThread.Reset();
        it = m_workers.erase(it);
    }
}

bool CHttpDownloader::AddRequest(const DownloadRequest& request) {
    std::unique_ptr<DownloadRequest> copy(new DownloadRequest(request));
    win::ScopedLock lock(m_workersLock);
    bool another = false;
    {
        win::ScopedLock queue(m_queueLock);
        m_queue.push_back(std::move(copy));
        // Every request waiting beyond the idle workers wants one of its own.
        another = m_queue.size() > static_cast<size_t>(m_nIdle) && m_nLive < m_nThreads;
    }
    // Before Start, and during Stop, it only waits in the queue.
    if (!m_bStarted) return true;
    ReleaseEndedWorkers();
    if (another) StartWorker();
    for (const auto& worker : m_workers) ::SetEvent(worker->m_hWake.Get());
    return true;
}

void CHttpDownloader::Stop() {
    std::list<std::unique_ptr<DownloadWorker>> workers;
    {
        // Taken out under the lock and stopped outside it: a worker's callback may be
        // queueing a request at this moment.
        win::ScopedLock lock(m_workersLock);
        workers.swap(m_workers);
        m_bStarted = 0;
        ++m_nStopping;
        // Under the queue's lock, where a worker counts itself: one that is told to
        // stop leaves the counts alone from then on.
        win::ScopedLock queue(m_queueLock);
        for (auto& worker : workers) ::InterlockedExchange(&worker->holder.m_bStop, 1);
        m_nIdle = 0;
        m_nLive = 0;
    }
    // All are asked first, so that no blocked transfer waits for another worker's end.
    for (auto& worker : workers) AskWorkerToStop(*worker);
    for (auto& worker : workers) {
        EndWorkerThread(*worker, &m_nTerminated);
        worker->m_hWake.Reset();
        worker->m_hStop.Reset();
    }
    workers.clear();
    win::ScopedLock lock(m_workersLock);
    --m_nStopping;
}

unsigned CHttpDownloader::WorkerLoop(void* param) {
    DownloadWorker* worker = static_cast<DownloadWorker*>(param);
    CHttpDownloader* self = worker->owner;
    const volatile LONG& stop = worker->holder.m_bStop;
    for (;;) {
        std::unique_ptr<DownloadRequest> request;
        {
            win::ScopedLock queue(self->m_queueLock);
            if (Stopping(stop)) break;
            if (!self->m_queue.empty()) {
                request = std::move(self->m_queue.front());
                self->m_queue.pop_front();
            } else {
                ++self->m_nIdle;
            }
        }
        if (request) {
            self->ServeRequest(*worker, *request);
            continue;
        }
        const DWORD waited = ::WaitForSingleObject(worker->m_hWake.Get(), self->m_idleMs);
        win::ScopedLock queue(self->m_queueLock);
        // Stop has set the counts aside.
        if (Stopping(stop)) break;
        --self->m_nIdle;
        if (waited != WAIT_OBJECT_0 && self->m_queue.empty()) {
            --self->m_nLive;
            worker->ended = true;
            break;
        }
    }
    return 0;
}

void CHttpDownloader::ServeRequest(DownloadWorker& worker, DownloadRequest& request) {
    const volatile LONG& stop = worker.holder.m_bStop;
    DownloadOutcome outcome;
    try {
        if (request.onStarted) Tell(request, Told::Started, [&] { request.onStarted(); });
        if (!Stopping(stop) && !request.IsCancelled()) outcome.code = PerformRequest(worker, request, outcome.httpStatus);
    } catch (const CallbackThrew&) {
        outcome.code = kThrownResult;  // logged where it was caught
    } catch (...) {
        LogThrown(request.kind, L"worker", L"the request ends as failed");
        outcome.code = kThrownResult;
    }
    if (Stopping(stop)) outcome.code = DL_STOPPED;
    if (!Stopping(stop) && request.onFinished) {
        try {
            outcome.file = request.target;
            Tell(request, Told::Finished, [&] { request.onFinished(outcome); });
        } catch (const CallbackThrew&) {
            // The request has ended all the same; what it left follows its result.
        } catch (...) {
            // Not even the outcome's copy of the name: as above.
        }
    }
    if (outcome.code != DL_OK && !request.target.empty() && request.deleteOnFailure) {
        ::DeleteFileW(request.target.c_str());
    }
}

int CHttpDownloader::PerformRequest(DownloadWorker& worker, DownloadRequest& request, int& status) {
    const DWORD taken = ::GetTickCount();
    const int naming = NameTarget(request);
    CDownloadAttempt attempt(worker, request, m_timeoutMs, taken);
    int result = attempt.Open();
    if (result == DL_OK) result = attempt.Send();
    if (result == DL_OK) result = attempt.ReadStatus();
    status = attempt.Status();
    if (result != DL_OK || request.target.empty()) return result;
    // Named before the attempt (NameTarget); a name that cannot be used fails here.
    if (naming != DL_OK) return naming;
    DWORD length = 0;
    result = attempt.ReadLength(length);
    if (result != DL_OK) return result;
    // Closed before the attempt's handles.
    CFileSink file(request.target);
    return attempt.Receive(length, file);
}
