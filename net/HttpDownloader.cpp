#include "net/HttpDownloader.h"

#include <process.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "net/DownloadLimit.h"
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

// The request's file name, once for all its attempts: DL_OK, or the failure its
// attempts report when they reach the naming step.
int NameTarget(DownloadRequest& request) {
    if (request.target.empty() || (!request.nameFromUrl && !request.uniqueNameFromUrl)) return DL_OK;
    // The name comes from outside: it must stay a plain name inside the folder.
    std::wstring name = LastPathSegment(request.url);
    if (!IsPlainFileName(name)) return DL_ERR_CREATE_FILE;
    if (!request.nameFromUrl) {
        std::wstring guid = NewGuidString();
        if (guid.empty()) return DL_ERR_CREATE_FILE;
        name = guid + L"_" + name;
    }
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

}  // namespace

void DownloadRequest::SetPostData(const void* data, int size) {
    ::free(postData);
    postData = nullptr;
    postLength = 0;
    if (!data || size <= 0) return;
    postData = static_cast<unsigned char*>(::malloc(static_cast<size_t>(size)));
    if (!postData) return;
    std::memcpy(postData, data, static_cast<size_t>(size));
    postLength = size;
}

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
    if (self->m_pfnRoutine) self->m_pfnRoutine(self->m_pParam);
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
    for (int i = 0; i < m_nThreads; ++i) {
        std::unique_ptr<DownloadWorker> worker(new DownloadWorker);
        worker->owner = this;
        worker->m_hWake.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
        worker->m_hStop.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        worker->holder.m_pfnRoutine = &CHttpDownloader::WorkerLoop;
        worker->holder.m_pParam = worker.get();
        worker->holder.m_bStop = 0;
        if (!worker->m_hWake || !worker->m_hStop) {
            worker->holder.m_bStop = 1;
            continue;
        }
        uintptr_t thread = _beginthreadex(nullptr, 0, &CThreadHolder::ThreadProc, &worker->holder, 0, nullptr);
        if (thread == 0) {
            worker->holder.m_bStop = 1;
            continue;
        }
        worker->holder.m_hThread.Reset(reinterpret_cast<HANDLE>(thread));
        m_workers.push_back(std::move(worker));
    }
    m_bStarted = m_workers.empty() ? 0 : 1;
    return m_bStarted != 0;
}

bool CHttpDownloader::AddRequest(const DownloadRequest& request) {
    std::unique_ptr<DownloadRequest> copy(new DownloadRequest);
    copy->url = request.url;
    copy->target = request.target;
    copy->retries = request.retries;
    copy->callback = request.callback;
    copy->userData = request.userData;
    copy->kind = request.kind;
    copy->nameFromUrl = request.nameFromUrl;
    copy->deleteOnFailure = request.deleteOnFailure;
    copy->uniqueNameFromUrl = request.uniqueNameFromUrl;
    copy->maxBytes = request.maxBytes;
    copy->cancel = request.cancel;
    if (request.postData && request.postLength > 0) copy->SetPostData(request.postData, request.postLength);
    {
        win::ScopedLock lock(m_queueLock);
        m_queue.push_back(std::move(copy));
    }
    win::ScopedLock lock(m_workersLock);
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

std::unique_ptr<DownloadRequest> CHttpDownloader::TakeRequest() {
    win::ScopedLock lock(m_queueLock);
    if (m_queue.empty()) return nullptr;
    std::unique_ptr<DownloadRequest> request = std::move(m_queue.front());
    m_queue.pop_front();
    return request;
}

unsigned CHttpDownloader::WorkerLoop(void* param) {
    DownloadWorker* worker = static_cast<DownloadWorker*>(param);
    CHttpDownloader* self = worker->owner;
    const volatile LONG& stop = worker->holder.m_bStop;
    while (!Stopping(stop)) {
        std::unique_ptr<DownloadRequest> request = self->TakeRequest();
        if (!request) {
            ::WaitForSingleObject(worker->m_hWake.Get(), 10000);
            continue;
        }
        if (request->callback) request->callback(request->userData, request->kind, DL_EVENT_STARTED, 0, 0);
        int result = DL_STOPPED;
        if (!Stopping(stop) && !request->IsCancelled()) {
            const int naming = NameTarget(*request);
            // A negative count still makes the one attempt.
            const int retries = request->retries > 0 ? request->retries : 0;
            for (int attempt = 0; attempt <= retries; ++attempt) {
                result = self->PerformRequest(*worker, *request, naming);
                if (result == DL_OK || Stopping(stop) || request->IsCancelled() || attempt == retries) break;
                // What a failed attempt wrote is no part of the next one.
                if (naming == DL_OK && !request->target.empty() && request->deleteOnFailure)
                    ::DeleteFileW(request->target.c_str());
                for (int i = 0; i < 10 && !Stopping(stop); ++i) ::Sleep(100);
                if (Stopping(stop)) break;
            }
        }
        if (Stopping(stop)) result = DL_STOPPED;
        if (!Stopping(stop) && request->callback) {
            request->callback(request->userData, request->kind, DL_EVENT_FINISHED, result,
                              reinterpret_cast<intptr_t>(request.get()));
        }
        if (result != DL_OK && !request->target.empty() && request->deleteOnFailure) {
            ::DeleteFileW(request->target.c_str());
        }
        request.reset();
        if (Stopping(stop)) break;
    }
    return 0;
}

int CHttpDownloader::PerformRequest(DownloadWorker& worker, DownloadRequest& request, int naming) {
    const volatile LONG& stop = worker.holder.m_bStop;
    std::vector<wchar_t> host(2048), user(512), password(512), path(2048);
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = static_cast<DWORD>(host.size());
    parts.lpszUserName = user.data();
    parts.dwUserNameLength = static_cast<DWORD>(user.size());
    parts.lpszPassword = password.data();
    parts.dwPasswordLength = static_cast<DWORD>(password.size());
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = static_cast<DWORD>(path.size());
    if (request.url.empty() ||
        !win::inet::InternetCrackUrlW(request.url.c_str(), static_cast<DWORD>(request.url.size()), 0, &parts) ||
        host[0] == L'\0' || (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
        return DL_ERR_CONNECT;
    }
    // Only http and https; TLS for https, and never a stale reply from the cache.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;

    // The handles live with the worker, so that Stop can close them; they close at the
    // end of the attempt, before the attempt lets go of its share of the call state.
    CTransferHandles& handles = worker.transfer;
    struct CallShare {
        AsyncCall* call = new AsyncCall;
        ~CallShare() { call->Release(); }
    } share;
    struct CloseAtEnd {
        CTransferHandles& handles;
        ~CloseAtEnd() { handles.CloseAll(); }
    } closeAtEnd{handles};
    AsyncCall& call = *share.call;
    call.done.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!call.done) return DL_ERR_CONNECT;
    const HANDLE stopEvent = worker.m_hStop.Get();
    BOOL ok = FALSE;
    DWORD error = 0;
    bool stopped = false;

    HINTERNET internet =
        win::inet::InternetOpenW(L"HTTPDownloader", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    if (!internet) return DL_ERR_CONNECT;
    if (!handles.Keep(internet)) return DL_STOPPED;
    if (!handles.Call([&] { return win::inet::InternetSetStatusCallbackW(internet, &OnInternetStatus) !=
                                   INTERNET_INVALID_STATUS_CALLBACK; },
                      ok, error))
        return DL_STOPPED;
    if (!ok) return DL_ERR_CONNECT;
    // A server that accepts and then says nothing must not hold a worker for good.
    // Set on every handle: not every WinINet passes them down.
    DWORD timeout = m_timeoutMs;
    auto limit = [&](HINTERNET handle) {
        return handles.Call([&] {
            win::inet::InternetSetOptionW(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof(timeout));
            win::inet::InternetSetOptionW(handle, INTERNET_OPTION_SEND_TIMEOUT, &timeout, sizeof(timeout));
            win::inet::InternetSetOptionW(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof(timeout));
            return true;
        }, ok, error);
    };
    if (!limit(internet) || Stopping(stop)) return DL_STOPPED;

    HINTERNET connection = nullptr;
    if (!handles.Call([&] {
            connection = win::inet::InternetConnectW(internet, host.data(), parts.nPort, user[0] ? user.data() : nullptr,
                                            password[0] ? password.data() : nullptr, INTERNET_SERVICE_HTTP, 0, 0);
            return connection != nullptr;
        }, ok, error))
        return DL_STOPPED;
    if (!connection) return DL_ERR_CONNECT;
    if (!handles.Keep(connection)) return DL_STOPPED;
    if (!limit(connection) || Stopping(stop)) return DL_STOPPED;

    const wchar_t* objectName = path[0] ? path.data() : L"/";
    HINTERNET http = nullptr;
    call.AddRef();  // the request handle's share, given back when it closes
    if (!handles.Call([&] {
            http = win::inet::HttpOpenRequestW(connection, request.postData ? L"POST" : L"GET", objectName, nullptr, nullptr,
                                      nullptr, flags, reinterpret_cast<DWORD_PTR>(&call));
            return http != nullptr;
        }, ok, error) || !http) {
        call.Release();
        return Stopping(stop) ? DL_STOPPED : DL_ERR_REQUEST;
    }
    if (!handles.Keep(http)) return DL_STOPPED;
    if (request.postData) {
        static const wchar_t kContentType[] = L"Content-Type: application/x-www-form-urlencoded; charset=UTF-8;\r\n";
        if (!handles.Call([&] { return win::inet::HttpAddRequestHeadersW(http, kContentType, static_cast<DWORD>(wcslen(kContentType)),
                                                               HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE); },
                          ok, error))
            return DL_STOPPED;
        if (!ok) return DL_ERR_REQUEST;
    }
    if (!limit(http) || Stopping(stop)) return DL_STOPPED;

    // Each call below may go pending; the worker then waits for it or for Stop.
    auto complete = [&] {
        if (ok) return true;
        if (error != ERROR_IO_PENDING) return false;
        HANDLE events[2] = {call.done.Get(), stopEvent};
        if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
            stopped = true;
            return false;
        }
        // Only a call that went pending signals; the next one starts from clear.
        ::ResetEvent(call.done.Get());
        error = call.error;
        return call.ok != 0;
    };
    ::ResetEvent(call.done.Get());
    if (!handles.Call([&] { return win::inet::HttpSendRequestW(http, nullptr, 0, request.postData,
                                                      static_cast<DWORD>(request.postLength)); },
                      ok, error))
        return DL_STOPPED;
    if (!complete()) {
        if (stopped) return DL_STOPPED;
        // WinINet connects only here; a host that cannot be reached is a connect failure.
        return error == ERROR_INTERNET_CANNOT_CONNECT || error == ERROR_INTERNET_NAME_NOT_RESOLVED ? DL_ERR_CONNECT
                                                                                                  : DL_ERR_REQUEST;
    }
    if (Stopping(stop)) return DL_STOPPED;

    DWORD status = 0, size = sizeof(status);
    if (!handles.Call([&] { return win::inet::HttpQueryInfoW(http, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                                                    &size, nullptr); },
                      ok, error))
        return DL_STOPPED;
    if (!ok || status < 100) {
        // A reset that WinINet reads as the end of the stream leaves a sent request with
        // an empty reply; one it sees first fails the send. Either way the request failed.
        wchar_t raw[64] = {};
        DWORD rawSize = sizeof(raw) - sizeof(wchar_t);
        if (!handles.Call([&] { return win::inet::HttpQueryInfoW(http, HTTP_QUERY_RAW_HEADERS_CRLF, raw, &rawSize, nullptr); },
                          ok, error))
            return DL_STOPPED;
        const bool nothing = ok ? wcsspn(raw, L"\r\n") == wcslen(raw) : error != ERROR_INSUFFICIENT_BUFFER;
        // Otherwise a status line without a number: unreadable, so a failure.
        return nothing ? DL_ERR_REQUEST : DL_ERR_HTTP;
    }
    if (status >= 400) return DL_ERR_HTTP;
    if (request.target.empty()) return DL_OK;

    // Named once for all attempts, before the first (NameTarget).
    if (naming != DL_OK) return naming;

    // Read as text: the number form stops at 32 bits, and a larger announcement must
    // not look small.
    wchar_t lengthText[256] = {};
    size = sizeof(lengthText) - sizeof(wchar_t);
    if (!handles.Call([&] { return win::inet::HttpQueryInfoW(http, HTTP_QUERY_CONTENT_LENGTH, lengthText, &size, nullptr); },
                      ok, error))
        return DL_STOPPED;
    std::uint64_t announced = 0;
    if (!ok || !ParseContentLength(lengthText, announced)) return DL_ERR_HTTP;
    // Refused before anything is written. The loop below reads no more than was
    // announced, so the saved body can never pass the limit either.
    if (!FitsDownloadLimit(announced, request.maxBytes)) return DL_ERR_SIZE;
    const DWORD length = static_cast<DWORD>(announced);
    if (Stopping(stop)) return DL_STOPPED;

    win::KernelHandle file(::CreateFileW(request.target.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                         CREATE_ALWAYS, 0, nullptr));
    if (!file) return DL_ERR_CREATE_FILE;

    DWORD remaining = length;
    while (remaining > 0) {
        if (Stopping(stop) || request.IsCancelled()) return DL_STOPPED;
        const DWORD want = remaining < kBlockSize ? remaining : kBlockSize;
        // Into the shared state: a read left pending writes there after the attempt.
        call.read = 0;
        if (!handles.Call([&] { return win::inet::InternetReadFile(http, call.buffer, want, &call.read); }, ok, error))
            return DL_STOPPED;
        if (!complete()) return stopped ? DL_STOPPED : DL_ERR_READ;
        const DWORD read = call.read;
        // A body that ends before its announced length is a failed read, not a loop.
        if (read == 0) return DL_ERR_READ;
        remaining -= read;
        long long percent = static_cast<long long>(length - remaining) * 100 / length;
        if (percent < 0) percent = 0;
        if (percent > 100) percent = 100;
        if (request.callback) {
            request.callback(request.userData, request.kind, DL_EVENT_PROGRESS, 0, static_cast<intptr_t>(percent));
        }
        DWORD written = 0;
        if (!::WriteFile(file.Get(), call.buffer, read, &written, nullptr) || written != read) return DL_ERR_WRITE;
    }
    return DL_OK;
}
