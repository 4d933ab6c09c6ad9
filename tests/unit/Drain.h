// Proof that a download worker has done everything queued so far: one held request
// per worker thread is queued behind it. The queue is first in, first out and each
// thread finishes a request (callback included) before it takes the next, so once
// the site has taken every held request, everything queued earlier has ended.
#pragma once

#include <windows.h>

#include <string>

#include "Pump.h"
#include "net/HttpDownloader.h"
#include "state/SysUtil.h"
#include "support/Site.h"

inline bool DrainDownloader(CHttpDownloader& downloader, DWORD timeoutMs = 20000) {
    static volatile LONG finished = 0;
    const std::wstring name = L"drain-" + NewGuidString();
    const std::string marker = "/files/" + std::string(name.begin(), name.end());
    testing_support::PutSiteFile(name + L".reply", "stall 60");
    if (!downloader.IsStarted() && !downloader.Start()) return false;
    const int threads = downloader.m_nThreads;
    LONG before = finished;
    for (int i = 0; i < threads; ++i) {
        DownloadRequest request;
        request.url = testing_support::SiteUrl(L"/files/" + name);
        request.onFinished = [](const DownloadOutcome&) { ::InterlockedIncrement(&finished); };
        downloader.AddRequest(request);
    }
    bool held = PumpUntil([&] { return testing_support::SiteRequests(marker) == threads; }, timeoutMs);
    testing_support::RemoveSiteFile(name + L".reply");
    bool ended = PumpUntil([&] { return finished - before == threads; }, timeoutMs);
    return held && ended;
}
