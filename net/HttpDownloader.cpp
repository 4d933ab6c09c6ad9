#include "net/HttpDownloader.h"

#include <process.h>
#include <wininet.h>

#include <cstring>
#include <vector>

#include "state/Paths.h"
#include "state/SysUtil.h"
#include "win/Lock.h"

namespace {

// Stops one worker's thread: ask, wake, wait up to 5 s, then terminate.
void StopWorkerThread(DownloadWorker& worker) {
    ::InterlockedExchange(&worker.holder.m_bStop, 1);
    if (worker.m_hWake) ::SetEvent(worker.m_hWake.Get());
    if (worker.holder.m_hThread) {
        if (::WaitForSingleObject(worker.holder.m_hThread, 5000) == WAIT_TIMEOUT) {
            ::TerminateThread(worker.holder.m_hThread, 0);
        }
        ::CloseHandle(worker.holder.m_hThread);
        worker.holder.m_hThread = nullptr;
    }
}

bool Stopping(const volatile LONG& stop) { return stop != 0; }

const DWORD kBlockSize = 10240;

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

CThreadHolder::~CThreadHolder() {
    ::InterlockedExchange(&m_bStop, 1);
    if (m_hThread) {
        ::WaitForSingleObject(m_hThread, INFINITE);
        ::CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
}

unsigned __stdcall CThreadHolder::ThreadProc(void* holder) {
    CThreadHolder* self = static_cast<CThreadHolder*>(holder);
    if (self->m_pfnRoutine) self->m_pfnRoutine(self->m_pParam);
    return 0;
}

CHttpDownloader::CHttpDownloader() {
    ::InitializeCriticalSection(&m_queueLock);
    ::InitializeCriticalSection(&m_workersLock);
}

CHttpDownloader::~CHttpDownloader() {
    Stop();
    m_queue.clear();
    ::DeleteCriticalSection(&m_workersLock);
    ::DeleteCriticalSection(&m_queueLock);
}

bool CHttpDownloader::Start() {
    win::ScopedLock lock(m_workersLock);
    if (m_bStarted) return true;
    for (int i = 0; i < m_nThreads; ++i) {
        std::unique_ptr<DownloadWorker> worker(new DownloadWorker);
        worker->owner = this;
        worker->m_hWake.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
        worker->holder.m_pfnRoutine = &CHttpDownloader::WorkerLoop;
        worker->holder.m_pParam = worker.get();
        worker->holder.m_bStop = 0;
        if (!worker->m_hWake) {
            worker->holder.m_bStop = 1;
            continue;
        }
        uintptr_t thread = _beginthreadex(nullptr, 0, &CThreadHolder::ThreadProc, &worker->holder, 0, nullptr);
        if (thread == 0) {
            StopWorkerThread(*worker);
            continue;
        }
        worker->holder.m_hThread = reinterpret_cast<HANDLE>(thread);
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
    }
    for (auto& worker : workers) {
        StopWorkerThread(*worker);
        worker->m_hWake.Reset();
    }
    workers.clear();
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
            // A negative count still makes the one attempt.
            const int retries = request->retries > 0 ? request->retries : 0;
            for (int attempt = 0; attempt <= retries; ++attempt) {
                result = self->PerformRequest(*request, stop);
                if (result == DL_OK || Stopping(stop) || request->IsCancelled() || attempt == retries) break;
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

int CHttpDownloader::PerformRequest(DownloadRequest& request, const volatile LONG& stop) {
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
        !::InternetCrackUrlW(request.url.c_str(), static_cast<DWORD>(request.url.size()), 0, &parts) ||
        host[0] == L'\0' || (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
        return DL_ERR_CONNECT;
    }
    // Only http and https; TLS for https, and never a stale reply from the cache.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;

    win::InetHandle internet(::InternetOpenW(L"HTTPDownloader", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!internet) return DL_ERR_CONNECT;
    // A server that accepts and then says nothing must not hold a worker for good.
    // Set on every handle: not every WinINet passes them down.
    DWORD timeout = m_timeoutMs;
    auto limit = [&timeout](HINTERNET handle) {
        ::InternetSetOptionW(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof(timeout));
        ::InternetSetOptionW(handle, INTERNET_OPTION_SEND_TIMEOUT, &timeout, sizeof(timeout));
        ::InternetSetOptionW(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof(timeout));
    };
    limit(internet.Get());
    if (Stopping(stop)) return DL_STOPPED;

    win::InetHandle connection(::InternetConnectW(internet.Get(), host.data(), parts.nPort,
                                                  user[0] ? user.data() : nullptr,
                                                  password[0] ? password.data() : nullptr,
                                                  INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return DL_ERR_CONNECT;
    limit(connection.Get());
    if (Stopping(stop)) return DL_STOPPED;

    const wchar_t* objectName = path[0] ? path.data() : L"/";
    win::InetHandle http;
    if (request.postData) {
        http.Reset(::HttpOpenRequestW(connection.Get(), L"POST", objectName, nullptr, nullptr, nullptr, flags, 0));
        if (!http) return DL_ERR_REQUEST;
        static const wchar_t kContentType[] = L"Content-Type: application/x-www-form-urlencoded; charset=UTF-8;\r\n";
        if (!::HttpAddRequestHeadersW(http.Get(), kContentType, static_cast<DWORD>(wcslen(kContentType)),
                                      HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE)) {
            return DL_ERR_REQUEST;
        }
    } else {
        http.Reset(::HttpOpenRequestW(connection.Get(), L"GET", objectName, nullptr, nullptr, nullptr, flags, 0));
        if (!http) return DL_ERR_REQUEST;
    }
    limit(http.Get());
    if (Stopping(stop)) return DL_STOPPED;
    if (!::HttpSendRequestW(http.Get(), nullptr, 0, request.postData, static_cast<DWORD>(request.postLength))) {
        // WinINet connects only here; a host that cannot be reached is a connect failure.
        DWORD error = ::GetLastError();
        return error == ERROR_INTERNET_CANNOT_CONNECT || error == ERROR_INTERNET_NAME_NOT_RESOLVED ? DL_ERR_CONNECT
                                                                                                  : DL_ERR_REQUEST;
    }
    if (Stopping(stop)) return DL_STOPPED;

    DWORD status = 0, size = sizeof(status);
    // A status line without a number reads as 0: unreadable, so a failure.
    if (!::HttpQueryInfoW(http.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) ||
        status < 100 || status >= 400) {
        return DL_ERR_HTTP;
    }
    if (request.target.empty()) return DL_OK;

    if (request.nameFromUrl || request.uniqueNameFromUrl) {
        // The name comes from outside: it must stay a plain name inside the folder.
        std::wstring name = LastPathSegment(request.url);
        if (!IsPlainFileName(name)) return DL_ERR_CREATE_FILE;
        if (!request.nameFromUrl) {
            std::wstring guid = NewGuidString();
            if (guid.empty()) return DL_ERR_CREATE_FILE;
            name = guid + L"_" + name;
        }
        request.target = AddTrailingBackslash(request.target) + name;
    }

    DWORD length = 0;
    size = sizeof(length);
    if (!::HttpQueryInfoW(http.Get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr)) {
        return DL_ERR_HTTP;
    }
    if (Stopping(stop)) return DL_STOPPED;

    win::KernelHandle file(::CreateFileW(request.target.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                         CREATE_ALWAYS, 0, nullptr));
    if (!file) return DL_ERR_CREATE_FILE;

    std::vector<unsigned char> buffer(kBlockSize);
    DWORD remaining = length;
    while (remaining > 0) {
        if (Stopping(stop) || request.IsCancelled()) return DL_STOPPED;
        DWORD read = 0;
        DWORD want = remaining < kBlockSize ? remaining : kBlockSize;
        // A body that ends before its announced length is a failed read, not a loop.
        if (!::InternetReadFile(http.Get(), buffer.data(), want, &read) || read == 0) return DL_ERR_READ;
        remaining -= read;
        long long percent = static_cast<long long>(length - remaining) * 100 / length;
        if (percent < 0) percent = 0;
        if (percent > 100) percent = 100;
        if (request.callback) {
            request.callback(request.userData, request.kind, DL_EVENT_PROGRESS, 0, static_cast<intptr_t>(percent));
        }
        DWORD written = 0;
        if (!::WriteFile(file.Get(), buffer.data(), read, &written, nullptr) || written != read) return DL_ERR_WRITE;
    }
    return DL_OK;
}
