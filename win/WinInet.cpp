/*
 * Forwards WinINet calls to wininet.dll through function pointers found at run time. Each wrapper
 * declares the exact signature and calling convention, since the lookup casts an untyped address
 * and nothing checks the match. It finds its pointer once, null included, and hands it to Call
 * with its arguments and the value that means failure for that function. The wrappers share one
 * DLL object: if the DLL cannot load, all of them fail, while a missing entry point affects only
 * its own wrapper.
 */
#include "win/WinInet.h"

#include "win/SystemDll.h"

namespace win {
namespace inet {

namespace {

SystemDll& WinInet() noexcept {
    // Built on the first wrapper call; the DLL itself loads when an entry point is first looked
    // up, and a failed load is not tried again.
    static SystemDll dll(L"wininet.dll");
    return dll;
}

// Each entry point is resolved once, on its first call; a missing one fails the
// call with `failed`.
template <class R, class Fn, class... Args>
R Call(Fn fn, R failed, Args... args) {
    // WinINet's own result and last error pass through unchanged; the last error is written here
    // only when the pointer is null.
    if (fn) return fn(args...);
    ::SetLastError(ERROR_MOD_NOT_FOUND);
    return failed;
}

}  // namespace

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR bypass, DWORD flags) {
    using Fn = HINTERNET(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD);
    // The language guards this initialisation, so threads that arrive together wait for one
    // finished lookup.
    static const Fn fn = WinInet().Entry<Fn>("InternetOpenW");
    // The result type is spelled out so that nullptr converts to a handle; were it deduced from
    // nullptr, the handle from fn could not be returned.
    return Call<HINTERNET>(fn, nullptr, agent, accessType, proxy, bypass, flags);
}

HINTERNET InternetConnectW(HINTERNET session, LPCWSTR server, INTERNET_PORT port, LPCWSTR user, LPCWSTR password,
                           DWORD service, DWORD flags, DWORD_PTR context) {
    using Fn = HINTERNET(WINAPI*)(HINTERNET, LPCWSTR, INTERNET_PORT, LPCWSTR, LPCWSTR, DWORD, DWORD, DWORD_PTR);
    static const Fn fn = WinInet().Entry<Fn>("InternetConnectW");
    return Call<HINTERNET>(fn, nullptr, session, server, port, user, password, service, flags, context);
}

BOOL InternetCloseHandle(HINTERNET handle) {
    using Fn = BOOL(WINAPI*)(HINTERNET);
    static const Fn fn = WinInet().Entry<Fn>("InternetCloseHandle");
    return Call<BOOL>(fn, FALSE, handle);
}

BOOL InternetCrackUrlW(LPCWSTR url, DWORD length, DWORD flags, URL_COMPONENTSW* components) {
    using Fn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, URL_COMPONENTSW*);
    static const Fn fn = WinInet().Entry<Fn>("InternetCrackUrlW");
    return Call<BOOL>(fn, FALSE, url, length, flags, components);
}

BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length) {
    using Fn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, DWORD);
    static const Fn fn = WinInet().Entry<Fn>("InternetSetOptionW");
    return Call<BOOL>(fn, FALSE, handle, option, buffer, length);
}

INTERNET_STATUS_CALLBACK InternetSetStatusCallbackW(HINTERNET handle, INTERNET_STATUS_CALLBACK callback) {
    using Fn = INTERNET_STATUS_CALLBACK(WINAPI*)(HINTERNET, INTERNET_STATUS_CALLBACK);
    static const Fn fn = WinInet().Entry<Fn>("InternetSetStatusCallbackW");
    // Null cannot mark failure here: WinINet returns it when no callback was set before.
    return Call<INTERNET_STATUS_CALLBACK>(fn, INTERNET_INVALID_STATUS_CALLBACK, handle, callback);
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, LPDWORD read) {
    using Fn = BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD);
    static const Fn fn = WinInet().Entry<Fn>("InternetReadFile");
    // Failure is FALSE, while the end of the data is TRUE with zero bytes read. Without the entry
    // point, the count is left unwritten.
    return Call<BOOL>(fn, FALSE, file, buffer, toRead, read);
}

HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR object, LPCWSTR version, LPCWSTR referrer,
                           LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context) {
    using Fn = HINTERNET(WINAPI*)(HINTERNET, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR*, DWORD, DWORD_PTR);
    static const Fn fn = WinInet().Entry<Fn>("HttpOpenRequestW");
    return Call<HINTERNET>(fn, nullptr, connection, verb, object, version, referrer, acceptTypes, flags, context);
}

BOOL HttpAddRequestHeadersW(HINTERNET request, LPCWSTR headers, DWORD length, DWORD modifiers) {
    using Fn = BOOL(WINAPI*)(HINTERNET, LPCWSTR, DWORD, DWORD);
    static const Fn fn = WinInet().Entry<Fn>("HttpAddRequestHeadersW");
    return Call<BOOL>(fn, FALSE, request, headers, length, modifiers);
}

BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional, DWORD optionalLength) {
    using Fn = BOOL(WINAPI*)(HINTERNET, LPCWSTR, DWORD, LPVOID, DWORD);
    static const Fn fn = WinInet().Entry<Fn>("HttpSendRequestW");
    return Call<BOOL>(fn, FALSE, request, headers, headersLength, optional, optionalLength);
}

BOOL HttpQueryInfoW(HINTERNET request, DWORD level, LPVOID buffer, LPDWORD length, LPDWORD index) {
    using Fn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD, LPDWORD);
    static const Fn fn = WinInet().Entry<Fn>("HttpQueryInfoW");
    // Without the entry point neither length nor index is changed, so a call made to learn the
    // needed size leaves length as it was.
    return Call<BOOL>(fn, FALSE, request, level, buffer, length, index);
}

HANDLE FindFirstUrlCacheEntryW(LPCWSTR pattern, INTERNET_CACHE_ENTRY_INFOW* entry, LPDWORD size) {
    using Fn = HANDLE(WINAPI*)(LPCWSTR, INTERNET_CACHE_ENTRY_INFOW*, LPDWORD);
    static const Fn fn = WinInet().Entry<Fn>("FindFirstUrlCacheEntryW");
    // Null is the failure value here, not INVALID_HANDLE_VALUE as with FindFirstFileW.
    return Call<HANDLE>(fn, nullptr, pattern, entry, size);
}

BOOL FindNextUrlCacheEntryW(HANDLE find, INTERNET_CACHE_ENTRY_INFOW* entry, LPDWORD size) {
    using Fn = BOOL(WINAPI*)(HANDLE, INTERNET_CACHE_ENTRY_INFOW*, LPDWORD);
    static const Fn fn = WinInet().Entry<Fn>("FindNextUrlCacheEntryW");
    // FALSE also ends a normal enumeration, with ERROR_NO_MORE_ITEMS as the last error;
    // ERROR_MOD_NOT_FOUND tells a missing entry point apart.
    return Call<BOOL>(fn, FALSE, find, entry, size);
}

BOOL FindCloseUrlCache(HANDLE find) {
    using Fn = BOOL(WINAPI*)(HANDLE);
    static const Fn fn = WinInet().Entry<Fn>("FindCloseUrlCache");
    return Call<BOOL>(fn, FALSE, find);
}

BOOL DeleteUrlCacheEntryW(LPCWSTR url) {
    using Fn = BOOL(WINAPI*)(LPCWSTR);
    static const Fn fn = WinInet().Entry<Fn>("DeleteUrlCacheEntryW");
    return Call<BOOL>(fn, FALSE, url);
}

}  // namespace inet
}  // namespace win
