// A scripted stand-in for the WebBrowser control, for tests only: an in-process COM
// server registered for CLSID_WebBrowser. It fetches pages from the local test
// site with WinINet and fires DWebBrowserEvents2 as IE does: BeforeNavigate2
// (honouring Cancel), NavigateComplete2, TitleChange, DocumentComplete, and
// NavigateError for a failed fetch or an HTTP status of 400 or more; the same for
// <iframe> subframes. Its documents offer the inputs, the body's scroll setting,
// the parent window's focus and ICustomDoc. Given its site, it reads the ambient
// properties IE reads and the process's feature controls. It journals what its
// host did, and every address it fetches.
//
// One control is one CControlSite: its faces (Faces.h) are members, so the whole
// control has one identity and one lifetime.
#pragma once

#include <windows.h>
#include <mshtmhst.h>

#include <string>
#include <utility>
#include <vector>

#include "Counted.h"
#include "Document.h"
#include "Events.h"
#include "Faces.h"
#include "Fetch.h"

namespace standin {

const UINT WM_FETCHED = WM_APP + 77;

enum JobKind { JOB_PAGE, JOB_REFRESH, JOB_FRAME, JOB_NEXT_FRAME };

struct FetchJob {
    FetchJob(HWND n, LONG i, const std::wstring& u, JobKind k) : notify(n), id(i), url(u), kind(k) {}
    HWND notify;
    LONG id;
    std::wstring url;
    JobKind kind;
    FetchResult result;
    LONG page = 0;      // the page a frame job belongs to
    Ref<CFrame> frame;  // for JOB_FRAME
    int hops = 0;       // script navigations that led to this frame's address
};

class CControlSite : public Counted {
public:
    CControlSite();
    ULONG AddRef() { return DoAddRef(); }
    ULONG Release() { return DoRelease(); }
    HRESULT QueryInterface(REFIID riid, void** ppv);
    // Messages of the control's message window and of its view window.
    LRESULT OnMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    friend class CBrowserFace;
    friend class COleObjectFace;
    friend class CInPlaceFace;
    friend class CActiveFace;
    friend class CPointsFace;

    void Final() override;
    IDispatch* TopDisp() { return &m_browser; }

    // Navigation (Navigation.cpp).
    // False when the host cancelled it in BeforeNavigate2.
    bool Begin(const std::wstring& url);
    // A person's click on a link to `url`: in this page, or a new window for one
    // that opens there, or the script of a javascript: link run.
    void Click(const std::wstring& url);
    // What a page's script does beside moving it: new windows, closing its window.
    void RunScript(const std::vector<std::wstring>& opens, bool closes, bool byPerson);
    void OpenNewWindow(const std::wstring& url, LONG flags);
    void CloseByPage();
    void StartFetch(const std::wstring& url, JobKind kind, Ref<CFrame> frame = Ref<CFrame>(), int hops = 0);
    void AbortPending();
    void Post(FetchJob* job);
    void PostNextFrame(const std::wstring& url);
    void Completed(FetchJob& job);
    void ShowPage(FetchJob& job);
    void LoadFramesOf(const std::wstring& html);
    void LoadNextFrame();
    void LoadFrame(const std::wstring& target, Ref<CFrame> frame, int hops);
    void PageComplete();
    void FrameFetched(FetchJob& job);
    void ShowFrame(CFrame& frame, const std::wstring& url, const std::wstring& html);
    void ShowErrorPage(const std::wstring& url, const FetchResult& r);
    Ref<CDocument> NewDocument(const std::wstring& url, const std::wstring& html);
    // The page in the control's one document (its first when there is none yet).
    void ShowDocument(const std::wstring& url, const std::wstring& html);

    // Activation in place (Activation.cpp).
    HRESULT ActivateInPlace(IOleClientSite* site);
    HWND CreateView(HWND parent, const RECT& pos);
    void ActivateUI();
    HRESULT DeactivateInPlace();
    HRESULT DeactivateUI();
    HRESULT ViewWindow(HWND* phwnd) const;

    // What the control asks of its host (HostProbes.cpp).
    void AskAmbients();
    void NoteFeatures();
    Ref<IDocHostUIHandler> CurrentHandler();
    void ProbeSiteHostInfo();
    // The answer of the UI handler MSHTML would ask; S_FALSE when there is none.
    HRESULT ProbeContextMenu();
    void ProbeExternal();

    // The view window (PageView.cpp).
    LRESULT OnCopyData(const COPYDATASTRUCT* cds);
    void OnViewClick(LPARAM lParam);
    void SetViewCursor();
    void Paint();
    int DrawPage(HDC dc, const RECT& rc);
    void DrawLinks(HDC dc, const RECT& rc, int y);
    void NoteMovedLinks(const std::vector<std::pair<RECT, std::wstring>>& before);

    CBrowserFace m_browser;
    COleObjectFace m_oleObject;
    CInPlaceFace m_inPlace;
    CActiveFace m_active;
    CPersistFace m_persist;
    CPointsFace m_points;

    Ref<CEventPoint> m_point;
    Ref<IOleClientSite> m_clientSite;
    Ref<IOleInPlaceSite> m_inPlaceSite;
    Ref<IOleInPlaceFrame> m_frame;
    Ref<CDocument> m_doc;
    std::vector<Ref<CFrame>> m_frames;
    struct QueuedFrame {
        std::wstring url;
        Ref<CFrame> frame;  // null: a new frame of the page
        int hops;           // script navigations that led here
    };
    std::vector<QueuedFrame> m_frameQueue;
    std::vector<std::wstring> m_pageScripts;  // where the page's scripts send it
    static constexpr int kScriptHops = 3;
    int m_scriptHops = 0;                     // since the last navigation a host or person asked for
    bool m_loadingFrames = false;
    LONG m_page = 0;  // counts the pages shown; a frame of an earlier page is dropped
    HWND m_msgWnd = nullptr;
    HWND m_viewWnd = nullptr;
    std::vector<std::pair<RECT, std::wstring>> m_linkRects;  // as last painted
    HWND m_hostWnd = nullptr;
    bool m_uiActive = false;
    bool m_navigated = false;  // Navigate2 asked once
    std::wstring m_url;
    LONG m_nextId = 0;
    LONG m_pendingId = 0;
    std::wstring m_pendingUrl;
};

}  // namespace standin
