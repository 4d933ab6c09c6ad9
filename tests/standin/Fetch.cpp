/*
 * Loads one address synchronously through WinINet and carries out the crashes a page can ask for.
 * Fetch opens a session and a request, Read fills the result from them, and both handles are
 * closed before it returns. Failed and StatusCode then reduce the result to what navigation needs.
 * Fetch blocks its thread until the body is in, so callers run it off the UI thread.
 */
#include "Fetch.h"

#include <urlmon.h>
#include <wininet.h>

#include <cwchar>
#include <vector>

#include "Journal.h"

namespace standin {

namespace {

// Status, final address and body of an open request.
void Read(HINTERNET req, const std::wstring& url, FetchResult& r) {
    // HTTP_QUERY_FLAG_NUMBER makes WinINet write a DWORD instead of text. If the query fails,
    // r.status stays 0, which Failed treats as a failure.
    DWORD status = 0, size = sizeof(status);
    if (::HttpQueryInfoW(req, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        r.status = status;
    // The query counts bytes, not characters: 8192 characters are passed as 16384.
    std::vector<wchar_t> where(8192);
    DWORD whereBytes = static_cast<DWORD>(where.size() * sizeof(wchar_t));
    // The length that comes back is not counted alike everywhere; the text ends with a zero.
    if (::InternetQueryOptionW(req, INTERNET_OPTION_URL, where.data(), &whereBytes))
        r.finalUrl.assign(where.data(), ::wcsnlen(where.data(), where.size() - 1));
    if (r.finalUrl.empty()) r.finalUrl = url;
    // Gathered as bytes and decoded once at the end, because a UTF-8 character may be split
    // between two reads.
    std::string bytes;
    char buf[8192];
    DWORD got = 0;
    while (::InternetReadFile(req, buf, sizeof(buf), &got) && got) bytes.append(buf, got);
    r.body = Wide(bytes);
}

}  // namespace

FetchResult Fetch(const std::wstring& url) {
    FetchResult r;
    HINTERNET net = ::InternetOpenW(L"StandInBrowser", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!net) {
        r.error = INET_E_RESOURCE_NOT_FOUND;
        return r;
    }
    HINTERNET req = ::InternetOpenUrlW(net, url.c_str(), nullptr, 0,
                                       INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI, 0);
    if (!req) {
        r.error = INET_E_RESOURCE_NOT_FOUND;
        ::InternetCloseHandle(net);
        return r;
    }
    Read(req, url, r);
    ::InternetCloseHandle(req);
    ::InternetCloseHandle(net);
    return r;
}

// 399 passes and 400 fails; status 0 fails even when no error was recorded.
bool Failed(const FetchResult& r) { return r.error != S_OK || r.status >= 400 || r.status == 0; }

// An HRESULT error takes precedence over the HTTP status, so the event carries either a negative
// code or a number such as 404.
LONG StatusCode(const FetchResult& r) { return r.error != S_OK ? r.error : static_cast<LONG>(r.status); }

bool PageAsksFault(const std::wstring& body, const wchar_t* where) {
    return body.find(std::wstring(L"standin-fault:") + where) != std::wstring::npos;
}

void CrashHere(const char* where) {
    // Noted before the write below, since nothing after it in this function runs.
    Note(std::string("faulting ") + where);
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

namespace {

void StackInUse(int frames, HANDLE ready) {
    volatile char block[64 * 1024];
    // One write in every 4096-byte page puts the whole block in use, not merely reserved.
    for (size_t i = 0; i < sizeof(block); i += 4096) block[i] = static_cast<char>(frames);
    if (frames > 1) {
        StackInUse(frames - 1, ready);
    } else {
        ::SetEvent(ready);
        ::Sleep(INFINITE);
    }
    block[0] = 0;  // keeps the frame: no tail call
}

DWORD WINAPI DeepStackThread(void* ready) {
    // 320 frames of 64 KB make 20 MB, well inside the 64 MB reserved for this thread.
    StackInUse(320, ready);
    return 0;
}

}  // namespace

void LeaveDeepStack() {
    HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread =
        ::CreateThread(nullptr, 64 * 1024 * 1024, DeepStackThread, ready, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread) {
        ::WaitForSingleObject(ready, 20000);
        ::CloseHandle(thread);
    }
    // The event stays: the thread holds on to it until the process ends.
}

}  // namespace standin
