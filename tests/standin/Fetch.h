// Fetching: one page over WinINet from the local test site, and what a page can
// ask of the fetching side to try a host's crash handling.
#pragma once

#include <windows.h>

#include <string>

namespace standin {

struct FetchResult {
    DWORD status = 0;   // HTTP status, 0 when nothing came back
    HRESULT error = S_OK;
    std::wstring body;
    std::wstring finalUrl;  // where redirects ended; empty when nothing came back
};

FetchResult Fetch(const std::wstring& url);
bool Failed(const FetchResult& r);
LONG StatusCode(const FetchResult& r);

// A page can make the stand-in fault as a browser's own code would, to try a host's
// crash handling: "standin-fault:event" in its text faults on the UI thread in the
// middle of the page's events (after NavigateComplete2), "standin-fault:thread" in the
// thread that fetched it.
bool PageAsksFault(const std::wstring& body, const wchar_t* where);
void CrashHere(const char* where);
// "standin-fault:deep" first leaves a thread waiting with 20 MB of its stack in use,
// more than a crash dump may take, then faults as "event" does.
void LeaveDeepStack();

}  // namespace standin
