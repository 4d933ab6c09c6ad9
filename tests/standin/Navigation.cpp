// Navigation: from an address to BeforeNavigate2, the fetch on its own thread, and
// the page's events back on the control's thread; subframes one by one after it.
#include <exdisp.h>
#include <exdispid.h>

#include <thread>

#include "Addresses.h"
#include "ControlSite.h"
#include "PageModel.h"

namespace standin {

namespace {

// The blank page loads without a request.
void Blank(FetchResult& r, const std::wstring& url) {
    // A success status is needed, or Failed would reject the page.
    r.status = 200;
    r.body = kBlankHtml;
    r.finalUrl = url;
}

}  // namespace

bool CControlSite::Begin(const std::wstring& url) {
    if (m_point->FireBeforeNavigate(TopDisp(), url)) return false;
    if (url.rfind(L"javascript", 0) == 0 || url.rfind(L"Javascript", 0) == 0) return true;
    std::wstring target;
    if (!Reach(url, target)) return true;
    AbortPending();
    if (target.rfind(L"about:", 0) == 0) {
        FetchJob* job = new FetchJob(m_msgWnd, ++m_nextId, target, JOB_PAGE);
        Blank(job->result, target);
        m_pendingId = job->id;
        m_pendingUrl = target;
        Post(job);
        return true;
    }
    StartFetch(target, JOB_PAGE);
    return true;
}

// Stamps the job with the current page number, by which Completed later recognises frame results
// of a page that is gone. Only a JOB_PAGE becomes the pending navigation.
void CControlSite::StartFetch(const std::wstring& url, JobKind kind, Ref<CFrame> frame, int hops) {
    Note("fetch " + Utf8(url));
    FetchJob* job = new FetchJob(m_msgWnd, ++m_nextId, url, kind);
    job->page = m_page;
    job->frame = frame;
    job->hops = hops;
    if (kind == JOB_PAGE) {
        m_pendingId = job->id;
        m_pendingUrl = url;
    }
    // The thread uses the job alone and never touches the control. The job belongs to the thread
    // until it is posted, then to the message; if posting fails, it is deleted here.
    std::thread([job] {
        job->result = Fetch(job->url);
        if (PageAsksFault(job->result.body, L"thread")) CrashHere("in a fetch thread");
        if (!::PostMessageW(job->notify, WM_FETCHED, 0, reinterpret_cast<LPARAM>(job))) delete job;
    }).detach();
}

void CControlSite::AbortPending() {
    if (m_loadingFrames) {
        // The page's remaining frames are dropped; its DocumentComplete never comes.
        m_loadingFrames = false;
        m_frameQueue.clear();
        // A new number makes frame jobs still under way stale, so their results are ignored.
        ++m_page;
    }
    if (!m_pendingId) return;
    // Copied and cleared before the event, so a host that calls back from its handler finds no
    // navigation pending.
    std::wstring url = m_pendingUrl;
    m_pendingId = 0;
    m_pendingUrl.clear();
    m_point->FireNavigateError(TopDisp(), url, E_ABORT);
}

void CControlSite::Post(FetchJob* job) {
    if (!::PostMessageW(m_msgWnd, WM_FETCHED, 0, reinterpret_cast<LPARAM>(job))) delete job;
}

// The address only labels the job: Completed does not read it, and the front of the queue decides
// which frame loads.
void CControlSite::PostNextFrame(const std::wstring& url) {
    FetchJob* next = new FetchJob(m_msgWnd, ++m_nextId, url, JOB_NEXT_FRAME);
    next->page = m_page;
    Post(next);
}

void CControlSite::Completed(FetchJob& job) {
    switch (job.kind) {
    case JOB_REFRESH:
        // As IE: no BeforeNavigate2, NavigateComplete2 or DocumentComplete.
        if (!Failed(job.result) && job.url == m_url) ShowDocument(m_url, job.result.body);
        Note("refreshed " + Utf8(job.url));
        return;
    case JOB_FRAME:
        if (job.page == m_page && m_loadingFrames) FrameFetched(job);
        return;
    case JOB_NEXT_FRAME:
        if (job.page == m_page && m_loadingFrames) LoadNextFrame();
        return;
    case JOB_PAGE:
        break;
    }
    if (job.id != m_pendingId) return;  // superseded or stopped
    m_pendingId = 0;
    m_pendingUrl.clear();
    if (Failed(job.result)) {
        if (m_point->FireNavigateError(TopDisp(), job.url, StatusCode(job.result))) return;
        ShowErrorPage(job.url, job.result);
        return;
    }
    ShowPage(job);
}

void CControlSite::ShowPage(FetchJob& job) {
    // After redirects the page is where they ended, as IE reports it.
    m_url = job.result.finalUrl.empty() ? job.url : job.result.finalUrl;
    ++m_page;
    ShowDocument(m_url, job.result.body);
    m_frames.clear();
    Ref<CDocument> doc = m_doc;
    ProbeSiteHostInfo();  // a new document asks its site first
    m_point->FireUrlEvent(DISPID_NAVIGATECOMPLETE2, TopDisp(), m_url);
    if (PageAsksFault(job.result.body, L"deep")) {
        LeaveDeepStack();
        CrashHere("in the page's events beside a deep stack");
    }
    if (PageAsksFault(job.result.body, L"event")) CrashHere("in the page's events");
    if (doc.get() == m_doc.get() && m_doc) m_doc->AskHostInfo();
    m_point->FireTitle(doc->Title().empty() ? m_url : doc->Title());
    LoadFramesOf(job.result.body);
}

// Frames load one by one from later messages; the page completes after them.
void CControlSite::LoadFramesOf(const std::wstring& html) {
    ParsedPage parsed = ParseHtml(html);
    m_frameQueue.clear();
    for (const std::wstring& src : parsed.frames) m_frameQueue.push_back({Resolve(m_url, src), Ref<CFrame>(), 0});
    m_pageScripts.clear();
    for (const std::wstring& target : parsed.scripts) m_pageScripts.push_back(Resolve(m_url, target));
    m_loadingFrames = true;
    // Its scripts run as the page is read: no person asked for what they open.
    LONG page = m_page;
    RunScript(parsed.opens, parsed.closes, false);
    if (page != m_page || !m_loadingFrames) return;
    // A script that moves the page does it inside its own call, before the page's
    // DocumentComplete, which never comes once the page goes; a chain of such pages ends.
    if (!m_pageScripts.empty() && m_scriptHops < kScriptHops) {
        ++m_scriptHops;
        std::wstring target = m_pageScripts.front();
        m_pageScripts.clear();
        Begin(target);
        if (page != m_page || !m_loadingFrames) return;
    }
    LoadNextFrame();
}

void CControlSite::LoadNextFrame() {
    if (m_frameQueue.empty()) {
        PageComplete();
        return;
    }
    // Copied, because the erase below destroys the queue's own entry.
    QueuedFrame queued = m_frameQueue.front();
    m_frameQueue.erase(m_frameQueue.begin());
    const std::wstring& url = queued.url;
    Ref<CFrame> frame = queued.frame;
    // A frame moved by its own script comes back with its object set and is reused, so m_frames
    // gains no second entry.
    if (!frame) {
        frame = Ref<CFrame>(new CFrame());
        m_frames.push_back(frame);
    }
    IDispatch* disp = static_cast<IWebBrowser2*>(frame.get());
    // The host runs during the event and may start another navigation; a changed number afterwards
    // means that this page's frames were dropped.
    LONG page = m_page;
    std::wstring target;
    // Reach is not tried once the host has cancelled. Either way this frame is skipped and the
    // next one gets its turn.
    if (m_point->FireBeforeNavigate(disp, url) || !Reach(url, target)) {
        if (page != m_page || !m_loadingFrames) return;
        PostNextFrame(url);
        return;
    }
    if (page != m_page || !m_loadingFrames) return;
    LoadFrame(target, frame, queued.hops);
}

void CControlSite::LoadFrame(const std::wstring& target, Ref<CFrame> frame, int hops) {
    if (target.rfind(L"about:", 0) != 0) {
        StartFetch(target, JOB_FRAME, frame, hops);
        return;
    }
    // A blank frame loads without a request.
    FetchJob* job = new FetchJob(m_msgWnd, ++m_nextId, target, JOB_FRAME);
    // Carries the same stamps as a fetched frame, so Completed checks both alike.
    job->page = m_page;
    job->frame = frame;
    job->hops = hops;
    Blank(job->result, target);
    Post(job);
}

void CControlSite::PageComplete() {
    m_loadingFrames = false;
    m_point->FireUrlEvent(DISPID_DOCUMENTCOMPLETE, TopDisp(), m_url);
    if (m_viewWnd) ::InvalidateRect(m_viewWnd, nullptr, TRUE);
}

void CControlSite::FrameFetched(FetchJob& job) {
    Ref<CFrame> frame = job.frame;
    IDispatch* disp = static_cast<IWebBrowser2*>(frame.get());
    LONG page = m_page;
    const FetchResult& r = job.result;
    if (Failed(r)) {
        // If the host cancels, the frame keeps the document it had; otherwise a 404 shows as
        // http_404.htm with the address after the "#".
        if (!m_point->FireNavigateError(disp, job.url, StatusCode(r)))
            ShowFrame(*frame.get(), L"res://ieframe.dll/http_" + std::to_wstring(r.status) + L".htm#" + job.url,
                      kBlankHtml);
    } else {
        ShowFrame(*frame.get(), r.finalUrl.empty() ? job.url : r.finalUrl, r.body);
        // A script in the frame moves the frame, before the page goes on.
        std::vector<std::wstring> scripts = ParseHtml(r.body).scripts;
        // Put at the front so the same frame loads again before its siblings: with B waiting, a
        // script in A makes the queue A, B. The hop count ends endless moves.
        if (!scripts.empty() && job.hops < kScriptHops && page == m_page && m_loadingFrames)
            m_frameQueue.insert(m_frameQueue.begin(), {Resolve(frame->m_url, scripts.front()), frame, job.hops + 1});
    }
    if (page != m_page || !m_loadingFrames) return;
    PostNextFrame(job.url);
}

void CControlSite::ShowFrame(CFrame& frame, const std::wstring& url, const std::wstring& html) {
    IDispatch* disp = static_cast<IWebBrowser2*>(&frame);
    // Address and document are in place before the events, so a host that looks at the frame in
    // its handler sees the new page.
    frame.m_url = url;
    frame.m_doc = NewDocument(frame.m_url, html);
    m_point->FireUrlEvent(DISPID_NAVIGATECOMPLETE2, disp, frame.m_url);
    m_point->FireUrlEvent(DISPID_DOCUMENTCOMPLETE, disp, frame.m_url);
}

void CControlSite::ShowErrorPage(const std::wstring& url, const FetchResult& r) {
    std::wstring page = L"res://ieframe.dll/" +
                        std::wstring(r.status ? L"http_" + std::to_wstring(r.status) : L"dnserror") + L".htm#" + url;
    m_url = page;
    ++m_page;
    ShowDocument(page, L"<html><head><title>Navigation error</title></head><body></body></html>");
    m_point->FireUrlEvent(DISPID_NAVIGATECOMPLETE2, TopDisp(), page);
    m_point->FireUrlEvent(DISPID_DOCUMENTCOMPLETE, TopDisp(), page);
}

Ref<CDocument> CControlSite::NewDocument(const std::wstring& url, const std::wstring& html) {
    return MakeDocument(url, html, m_hostWnd);
}

void CControlSite::ShowDocument(const std::wstring& url, const std::wstring& html) {
    if (m_doc)
        m_doc->Load(url, ParseHtml(html));
    else
        m_doc = NewDocument(url, html);
}


}  // namespace standin
