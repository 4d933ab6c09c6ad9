// The browser view driven through whole page lifecycles by the stand-in control.
#include <gtest/gtest.h>
#include <windows.h>
#include <exdispid.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Pump.h"
#include "StandIn.h"
#include "StandInHost.h"
#include "browser/BrowserView.h"
#include "browser/NewWindowPolicy.h"
#include "support/Site.h"
#include "win/ComTypes.h"
#include "win/Handles.h"

using namespace testing_support;

namespace {

// The view's outside reference count, read through its COM face: AddRef and Release
// answer the count after the call.
LONG OutsideRefs(CBrowserView& view) {
    view.AddRef();
    return static_cast<LONG>(view.Release());
}

struct Event {
    unsigned code;
    std::wstring url;    // the view's GetUrl() when it fired
    std::wstring title;  // for WN_TITLE_CHANGE
};

struct Owner {
    void OnWebNotify(unsigned code, NotifyWParam wParam, NotifyLParam lParam) {
        Event e{code, {}, {}};
        if (code == throwOn) throw std::bad_alloc();  // as a text copy out of memory would
        if (code == WN_TITLE_CHANGE) {
            e.title = reinterpret_cast<const wchar_t*>(lParam);
        } else if (code == WN_OPEN_OUTSIDE) {
            e.url = reinterpret_cast<const wchar_t*>(lParam);
        } else {
            auto* view = reinterpret_cast<CBrowserView*>(lParam);
            e.url = view->GetUrl();
            if (code == WN_BEFORE_NAVIGATE && !cancelIf.empty() && e.url.find(cancelIf) != std::wstring::npos)
                view->m_bCancelNavigate = true;
            if (code == WN_GET_EXTERNAL && external) {
                external->AddRef();
                *reinterpret_cast<IDispatch**>(wParam) = external;
            }
        }
        events.push_back(e);
    }
    std::vector<unsigned> Codes() const {
        std::vector<unsigned> c;
        for (const Event& e : events) c.push_back(e.code);
        return c;
    }
    int Count(unsigned code) const {
        int n = 0;
        for (const Event& e : events) n += e.code == code;
        return n;
    }
    std::vector<Event> events;
    std::wstring cancelIf;
    IDispatch* external = nullptr;
    unsigned throwOn = ~0u;
};

class StandInView : public StandInViewTest<CBrowserView> {
protected:
    // A view on about:blank, as the launcher's windows make it, with the owner registered.
    void CreateView() {
        CreateBlankView(owner);
        if (HasFatalFailure()) return;
        // The initial about:blank announces no navigation; at most its title comes through.
        for (const Event& e : owner.events) EXPECT_EQ(e.code, static_cast<unsigned>(WN_TITLE_CHANGE));
        owner.events.clear();
    }
    // On a time-out it says what did come, and what the control did last.
    testing::AssertionResult WaitFor(unsigned code, int count = 1, DWORD ms = 10000) {
        if (PumpUntil([&] { return owner.Count(code) >= count; }, ms)) return testing::AssertionSuccess();
        testing::AssertionResult failed = testing::AssertionFailure();
        failed << "event " << code << " came " << owner.Count(code) << " of " << count << " times; events:";
        for (const Event& e : owner.events) failed << " " << e.code;
        failed << "; the control's last steps:";
        std::vector<std::string> journal = lib->Journal();
        for (size_t i = journal.size() > 12 ? journal.size() - 12 : 0; i < journal.size(); ++i)
            failed << "\n  " << journal[i];
        return failed;
    }
    void Click(const std::wstring& url) { SendStandIn(FindStandInWindow(view->m_hWnd), kStandInClick, url); }

    Owner owner;
};

const unsigned kBefore = WN_BEFORE_NAVIGATE, kFirst = WN_FIRST_NAVIGATE_COMPLETE, kTitle = WN_TITLE_CHANGE,
               kDocument = WN_DOCUMENT_COMPLETE, kError = WN_NAVIGATE_ERROR;

TEST_F(StandInView, PageLifecycleInOrder) {
    CreateView();
    EXPECT_TRUE(lib->Has("droptarget 0"));

    const std::wstring url = SiteUrl(L"/page?title=Hello&inputs=text:username:bob");
    ASSERT_TRUE(view->Navigate(url));
    ASSERT_TRUE(WaitFor(kDocument));
    EXPECT_EQ(owner.Codes(), (std::vector<unsigned>{kBefore, kFirst, kTitle, kDocument}));
    EXPECT_EQ(owner.events[0].url, url);
    EXPECT_EQ(owner.events[2].title, L"Hello");
    EXPECT_EQ(view->GetUrl(), url);
    EXPECT_EQ(view->GetLocationUrl(), url);
    win::ComPtr<IDispatch> doc = win::ComPtr<IDispatch>::Adopt(view->GetDocument());
    EXPECT_TRUE(doc);
    EXPECT_TRUE(lib->Has("silent 1"));
    EXPECT_EQ(lib->Count("uihandler set "), 1);  // on the control's one document, at its first page
    EXPECT_TRUE(lib->Has("scroll no " + Ascii(url)));
    // One answer whichever handler is asked: the site's inside the first Navigate2, as
    // IE asks it, and again for the page; the document's once the view is installed.
    std::vector<std::string> journal = lib->Journal();
    auto navigate2 = std::find(journal.begin(), journal.end(), "navigate2 " + Ascii(url));
    ASSERT_NE(navigate2, journal.end());
    ASSERT_NE(navigate2 + 1, journal.end());
    EXPECT_EQ(*(navigate2 + 1), "hostinfo site 20000f");
    const DWORD asked = std::stoul((navigate2 + 1)->substr(14), nullptr, 16);
    EXPECT_EQ(asked & (DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_DIALOG),
              static_cast<DWORD>(DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_DIALOG));
    EXPECT_GE(lib->Count("hostinfo site "), 2);
    for (const std::string& line : journal)
        if (line.rfind("hostinfo ", 0) == 0) { EXPECT_EQ(line.substr(line.rfind(' ') + 1), "20000f") << line; }
    EXPECT_TRUE(lib->Has("hostinfo doc 20000f"));

    // A later page: no second first-navigation notice.
    owner.events.clear();
    const std::wstring next = SiteUrl(L"/page?title=Second");
    Click(next);
    ASSERT_TRUE(WaitFor(kDocument));
    EXPECT_EQ(owner.Codes(), (std::vector<unsigned>{kBefore, kTitle, kDocument}));
    EXPECT_EQ(view->GetLocationUrl(), next);
}

TEST_F(StandInView, FirstNavigationSkipsAboutBlankAndFiresOnce) {
    CreateView();
    ASSERT_TRUE(view->Navigate(L"about:blank"));
    ASSERT_TRUE(PumpUntil([&] { return lib->Count("scroll no about:blank") >= 2; }));
    EXPECT_EQ(owner.Count(kFirst), 0);
    EXPECT_TRUE(view->m_bFirstNavPending);

    Click(SiteUrl(L"/page?title=A"));
    ASSERT_TRUE(WaitFor(kDocument));
    Click(SiteUrl(L"/page?title=B"));
    ASSERT_TRUE(WaitFor(kDocument, 2));
    EXPECT_EQ(owner.Count(kFirst), 1);
    EXPECT_FALSE(view->m_bFirstNavPending);
}

TEST_F(StandInView, ScriptAndBlankAddressesAreNotAnnounced) {
    CreateView();
    struct Case {
        const wchar_t* address;
        bool announced;
    };
    const Case cases[] = {
        {L"javascript:void(0)", false}, {L"javascriptx", false},   {L"about:blank", false},
        {L"about:blank#top", false},    {L"Javascript:go()", true}, {L"JAVASCRIPT:go()", true},
        {L"about:Blank", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ascii(c.address));
        view->m_strUrl = L"unchanged";
        owner.events.clear();
        Click(c.address);
        PumpPosted();
        EXPECT_EQ(owner.Count(kBefore), c.announced ? 1 : 0);
        EXPECT_EQ(view->GetUrl(), c.announced ? std::wstring(c.address) : std::wstring(L"unchanged"));
    }
}

TEST_F(StandInView, SubframesAnnounceTheirNavigationButNotTheirCompletion) {
    CreateView();
    const std::wstring frame = SiteUrl(L"/page?title=inner");
    const std::wstring url = SiteUrl(L"/page?title=outer&frames=/page%3Ftitle%3Dinner");
    ASSERT_TRUE(view->Navigate(url));
    ASSERT_TRUE(WaitFor(kDocument));
    Pump(50);
    ASSERT_EQ(owner.Count(kBefore), 2);
    EXPECT_EQ(owner.events[0].url, url);
    auto second = std::find_if(owner.events.begin() + 1, owner.events.end(),
                               [](const Event& e) { return e.code == WN_BEFORE_NAVIGATE; });
    EXPECT_EQ(second->url, frame);  // the subframe's address replaced the page's
    EXPECT_EQ(owner.Count(kDocument), 1);
    EXPECT_TRUE(lib->Has("scroll no " + Ascii(frame)));
    EXPECT_TRUE(lib->Has("scroll no " + Ascii(url)));
}

// After a redirect the page is where it ended, as IE says: only the first address
// is announced.
TEST_F(StandInView, RedirectsEndWhereTheServerSent) {
    CreateView();
    const std::wstring start = SiteUrl(L"/redirect?to=/page%3Ftitle%3Dmoved");
    const std::wstring end = SiteUrl(L"/page?title=moved");
    ASSERT_TRUE(view->Navigate(start));
    ASSERT_TRUE(WaitFor(kDocument));
    EXPECT_EQ(owner.Codes(), (std::vector<unsigned>{kBefore, kFirst, kTitle, kDocument}));
    EXPECT_EQ(owner.events[0].url, start);
    EXPECT_EQ(view->GetLocationUrl(), end);
    EXPECT_TRUE(lib->Has("scroll no " + Ascii(end)));
}

// Frames come in later steps of the message loop: the page is in place, its frame
// announced, and its completion still to come; a host can act in between.
TEST_F(StandInView, FramesLoadInStepsAfterThePage) {
    CreateView();
    const std::wstring page = SiteUrl(L"/page?title=outer&frames=/slow%3Fseconds%3D3");
    ASSERT_TRUE(view->Navigate(page));
    ASSERT_TRUE(WaitFor(kBefore, 2));  // the page's, then its frame's
    EXPECT_EQ(owner.Codes(), (std::vector<unsigned>{kBefore, kFirst, kTitle, kBefore}));
    win::ComPtr<IDispatch> doc = win::ComPtr<IDispatch>::Adopt(view->GetDocument());
    EXPECT_TRUE(doc);
    doc.Reset();
    // The player goes on before the frame has come: only the new page completes.
    const std::wstring next = SiteUrl(L"/page?title=next");
    Click(next);
    ASSERT_TRUE(WaitFor(kDocument));
    EXPECT_EQ(owner.Count(kDocument), 1);
    EXPECT_EQ(view->GetLocationUrl(), next);
    EXPECT_FALSE(lib->Has("scroll no " + Ascii(page)));
}

TEST_F(StandInView, FailuresAreReportedOncePerFrameAndTheirErrorPagesCancelled) {
    CreateView();
    ASSERT_TRUE(view->Navigate(SiteUrl(L"/status/404")));
    ASSERT_TRUE(WaitFor(kError));
    PumpPosted();
    EXPECT_EQ(owner.Codes(), (std::vector<unsigned>{kBefore, kError}));
    EXPECT_TRUE(lib->Has("navigateerror 194 " + Ascii(SiteUrl(L"/status/404")) + " cancelled"));
    EXPECT_TRUE(view->m_bFirstNavPending);  // no error page came in its place

    owner.events.clear();
    Click(L"http://127.0.0.1:1/unreachable");
    ASSERT_TRUE(WaitFor(kError));
    EXPECT_EQ(lib->Count("navigateerror 800c0005 http://127.0.0.1:1/unreachable cancelled"), 1);

    owner.events.clear();
    Click(SiteUrl(L"/page?title=frames&frames=/status/500|/status/404|/page%3Ftitle%3Dok"));
    ASSERT_TRUE(WaitFor(kDocument));
    EXPECT_EQ(owner.Count(kError), 2);
    EXPECT_EQ(lib->Count("navigateerror 1f4"), 1);
    EXPECT_EQ(owner.Count(kFirst), 1);
}

TEST_F(StandInView, AbortedNavigationIsNeitherReportedNorCancelled) {
    CreateView();
    const std::wstring slow = SiteUrl(L"/slow?seconds=20");
    ASSERT_TRUE(view->Navigate(slow));
    Pump(100);
    Click(SiteUrl(L"/page?title=instead"));
    ASSERT_TRUE(WaitFor(kDocument));
    EXPECT_TRUE(lib->Has("navigateerror 80004004 " + Ascii(slow) + " shown"));
    EXPECT_EQ(owner.Count(kError), 0);
}

// IE hands the status over in more than one form; an abort is an abort in each.
TEST_F(StandInView, StatusInEveryFormIEPasses) {
    CreateView();
    const char* names[] = {"VT_I4", "VT_UI4", "VT_ERROR", "VT_I4 by reference"};
    for (int form = 0; form < 4; ++form) {
        SCOPED_TRACE(names[form]);
        lib->SetEventForms(form, false);
        owner.events.clear();
        const std::wstring slow = SiteUrl(L"/slow?seconds=20&form=" + std::to_wstring(form));
        ASSERT_TRUE(view->Navigate(slow));
        ASSERT_TRUE(WaitFor(kBefore));
        view->Navigate(SiteUrl(L"/status/404?form=" + std::to_wstring(form)));  // aborts the slow one
        ASSERT_TRUE(WaitFor(kError));
        EXPECT_TRUE(lib->Has("navigateerror 80004004 " + Ascii(slow) + " shown"));
        EXPECT_EQ(owner.Count(kError), 1);  // the 404 alone
        EXPECT_TRUE(lib->Has("navigateerror 194 " + Ascii(SiteUrl(L"/status/404?form=" + std::to_wstring(form))) +
                             " cancelled"));
    }
}

// "about:blank" by reference is still about:blank: not the first completed page.
TEST_F(StandInView, BlankByReferenceIsNotTheFirstPage) {
    CreateView();
    lib->SetEventForms(0, true);
    ASSERT_TRUE(view->Navigate(L"about:blank"));
    ASSERT_TRUE(PumpUntil([&] { return lib->Count("scroll no about:blank") >= 2; }));
    EXPECT_EQ(owner.Count(kFirst), 0);
    EXPECT_TRUE(view->m_bFirstNavPending);
    const std::wstring page = SiteUrl(L"/page?title=byref");
    Click(page);
    ASSERT_TRUE(WaitFor(kDocument));
    EXPECT_EQ(owner.Count(kFirst), 1);
    EXPECT_EQ(view->GetLocationUrl(), page);
}

TEST_F(StandInView, CancelFlagStopsThatNavigationOnlyAndIsClearedAtTheNext) {
    CreateView();
    owner.cancelIf = L"entergame_pc.php?";
    ASSERT_TRUE(view->Navigate(SiteUrl(L"/page?title=login")));
    ASSERT_TRUE(WaitFor(kDocument));
    const std::wstring entry = SiteUrl(L"/game/entergame_pc.php?sid=cancelled-in-view");
    int before = SiteRequests("sid=cancelled-in-view");
    Click(entry);
    EXPECT_TRUE(lib->Has("cancelled " + Ascii(entry)));
    EXPECT_TRUE(view->m_bCancelNavigate);
    EXPECT_EQ(view->GetUrl(), entry);
    EXPECT_EQ(view->GetLocationUrl(), SiteUrl(L"/page?title=login"));  // still on the login page

    Click(SiteUrl(L"/page?title=after"));
    EXPECT_FALSE(view->m_bCancelNavigate);
    ASSERT_TRUE(WaitFor(kDocument, 2));
    // That later click reached the site; the cancelled one, made first, did not.
    EXPECT_EQ(SiteRequests("sid=cancelled-in-view"), before);
}

// A minimal IDispatch an owner could hand to a page as window.external.
struct External : IDispatch {
    LONG ref = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch)) return *ppv = nullptr, E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++ref; }
    ULONG STDMETHODCALLTYPE Release() override { return --ref; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

TEST_F(StandInView, HostUiAnswers) {
    CreateView();
    ASSERT_TRUE(view->Navigate(SiteUrl(L"/page?title=ui")));
    ASSERT_TRUE(WaitFor(kDocument));
    HWND standIn = FindStandInWindow(view->m_hWnd);
    // The document asks the view's direct handler: no menu (it leads out of the
    // launcher), no external object.
    SendStandIn(standIn, kStandInContextMenu);
    SendStandIn(standIn, kStandInExternal);
    EXPECT_TRUE(lib->Has("contextmenu 0"));
    EXPECT_TRUE(lib->Has("external 0 null"));
    EXPECT_EQ(owner.Count(WN_GET_EXTERNAL), 1);

    // The host's handler forwards to the dispatch face: no menu at all, no external object.
    win::ComPtr<IOleObject> control;
    ASSERT_EQ(view->QueryControl(control.Receive()), S_OK);
    win::ComPtr<IOleClientSite> site;
    ASSERT_EQ(control->GetClientSite(site.Receive()), S_OK);
    win::ComPtr<IDocHostUIHandler> host;
    ASSERT_EQ(site.As(host), S_OK);
    // The host's faces, one per interface, are one COM object.
    win::ComPtr<IUnknown> identity;
    ASSERT_EQ(site->QueryInterface(IID_IUnknown, identity.ReceiveVoid()), S_OK);
    for (const IID& iid : {IID_IOleClientSite, IID_IOleWindow, IID_IOleInPlaceSite, IID_IOleInPlaceUIWindow,
                           IID_IOleInPlaceFrame, IID_IDocHostUIHandler, IID_IDispatch}) {
        win::ComPtr<IUnknown> face, self;
        ASSERT_EQ(site->QueryInterface(iid, face.ReceiveVoid()), S_OK);
        ASSERT_EQ(face->QueryInterface(IID_IUnknown, self.ReceiveVoid()), S_OK);
        EXPECT_EQ(self.Get(), identity.Get());
        win::ComPtr<IUnknown> back;
        EXPECT_EQ(face->QueryInterface(IID_IOleClientSite, back.ReceiveVoid()), S_OK);
        EXPECT_EQ(back.Get(), static_cast<IUnknown*>(site.Get()));
    }
    POINT pt = {1, 1};
    EXPECT_EQ(host->ShowContextMenu(0, &pt, nullptr, nullptr), S_OK);
    IDispatch* ext = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(host->GetExternal(&ext), S_OK);
    EXPECT_EQ(ext, nullptr);
    DOCHOSTUIINFO info = {};
    info.cbSize = sizeof(info);
    EXPECT_EQ(host->GetHostInfo(&info), S_OK);
    EXPECT_EQ(info.dwFlags, static_cast<DWORD>(DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_DISABLE_HELP_MENU |
                                               DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO |
                                               DOCHOSTUIFLAG_NO3DOUTERBORDER));

    // An owner that stores an object through wParam gives it to the page.
    External external;
    owner.external = &external;
    SendStandIn(standIn, kStandInExternal);
    EXPECT_TRUE(lib->Has("external 0 set"));
    EXPECT_EQ(external.ref, 1);  // the page released what it got

    // The UI faces answer only IUnknown and IDocHostUIHandler, with the direct face;
    // the event sink is a face of its own.
    IDocHostUIHandlerDispatch* dispatchFace = view->DispatchUiHandlerFace();
    void* out = nullptr;
    EXPECT_EQ(dispatchFace->QueryInterface(__uuidof(IDocHostUIHandlerDispatch), &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(dispatchFace->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
    EXPECT_EQ(dispatchFace->QueryInterface(IID_IDocHostUIHandler, &out), S_OK);
    EXPECT_EQ(out, view->UiHandlerFace());
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(view->UiHandlerFace()->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, view->UiHandlerFace());
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(view->UiHandlerFace()->QueryInterface(__uuidof(IDocHostUIHandlerDispatch), &out), E_NOINTERFACE);
    EXPECT_EQ(view->EventSinkFace()->QueryInterface(DIID_DWebBrowserEvents2, &out), S_OK);
    EXPECT_EQ(out, view->EventSinkFace());
    static_cast<IUnknown*>(out)->Release();
    // One count over all faces.
    const LONG refs = OutsideRefs(*view);
    view->EventSinkFace()->AddRef();
    EXPECT_EQ(OutsideRefs(*view), refs + 1);
    view->UiHandlerFace()->Release();
    EXPECT_EQ(OutsideRefs(*view), refs);
    // No place for the answer is the caller's error, as COM names it, on every face.
    for (IUnknown* face : {static_cast<IUnknown*>(dispatchFace), static_cast<IUnknown*>(view->UiHandlerFace()),
                           static_cast<IUnknown*>(view->EventSinkFace())}) {
        EXPECT_EQ(face->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    }
    EXPECT_EQ(OutsideRefs(*view), refs);
}

TEST_F(StandInView, PreTranslateForwardsKeyboardAndMouseForItsOwnWindowsOnly) {
    CreateView();
    HWND standIn = FindStandInWindow(view->m_hWnd);
    ASSERT_TRUE(standIn);
    HWND stranger = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 5, 5, parent, nullptr, nullptr, nullptr);
    struct Case {
        UINT message;
        bool forwarded;
    };
    const Case cases[] = {{0x0FF, false}, {WM_KEYDOWN, true},   {WM_CHAR, true},        {0x109, true},
                          {0x10A, false}, {0x1FF, false},       {WM_MOUSEMOVE, true},   {WM_LBUTTONDOWN, true},
                          {0x20E, true},  {0x20F, false},       {WM_PAINT, false},      {WM_SETFOCUS, false}};
    for (bool consume : {false, true}) {
        lib->ConsumeAccelerators(consume);
        for (const Case& c : cases) {
            for (HWND target : {view->m_hWnd, standIn, parent, stranger}) {
                bool ours = target == view->m_hWnd || target == standIn;
                SCOPED_TRACE(::testing::Message() << std::hex << c.message << " ours=" << ours << " consume=" << consume);
                int before = lib->Count("accel ");
                MSG msg = {target, c.message, 0x41, 0, 0, {0, 0}};
                bool result = view->PreTranslateMessage(&msg);
                bool expectForward = c.forwarded && ours;
                EXPECT_EQ(lib->Count("accel ") - before, expectForward ? 1 : 0);
                EXPECT_EQ(result, expectForward && consume);
            }
        }
    }
    ::DestroyWindow(stranger);
}

TEST_F(StandInView, FocusAndRefresh) {
    CreateView();
    const std::wstring url = SiteUrl(L"/page?title=refresh-me");
    ASSERT_TRUE(view->Navigate(url));
    ASSERT_TRUE(WaitFor(kDocument));
    view->FocusPage();
    EXPECT_TRUE(lib->Has("focus"));
    int before = SiteRequests("title=refresh-me");
    view->Refresh();
    EXPECT_TRUE(lib->Has("refresh"));
    EXPECT_TRUE(PumpUntil([&] { return SiteRequests("title=refresh-me") == before + 1; }));
    ::SetFocus(view->m_hWnd);  // focus given to the view goes on into the page
    EXPECT_GE(lib->Count("focus"), 2);
}

TEST_F(StandInView, TeardownIsOrderedAndReleasesEverything) {
    CreateView();
    const std::wstring url = SiteUrl(L"/page?title=bye&inputs=text:username:u&frames=/page%3Ftitle%3Df");
    ASSERT_TRUE(view->Navigate(url));
    ASSERT_TRUE(WaitFor(kDocument));
    EXPECT_TRUE(view->IsConnected());
    ASSERT_GT(lib->LiveObjects(), 0);
    EXPECT_TRUE(view->IsHeldByPage());  // the document holds the view as its handler
    EXPECT_GT(OutsideRefs(*view), 0);
    lib->Reset();
    ::DestroyWindow(view->m_hWnd);
    EXPECT_EQ(view->m_hWnd, nullptr);
    EXPECT_FALSE(view->IsConnected());
    // The handler is withdrawn before anything else: the document may outlive the control.
    EXPECT_EQ(lib->Journal(), (std::vector<std::string>{"uihandler cleared " + Ascii(url), "unadvise",
                                                        "inplace deactivate", "site cleared", "close", "destroyed"}));
    // The view's faces are back to no outside references at once.
    EXPECT_FALSE(view->IsHeldByPage());
    // The document goes from a later message, and calls nothing of ours then.
    EXPECT_TRUE(PumpUntil([&] { return lib->LiveObjects() == 0; }));
    EXPECT_TRUE(lib->Faults().empty());
}

// The control keeps one document across its pages, as IE does: the view's handler
// goes on it once and stays, holding the view once.
TEST_F(StandInView, OneDocumentAcrossPagesHoldsTheViewOnce) {
    CreateView();
    const std::wstring first = SiteUrl(L"/page?title=one"), second = SiteUrl(L"/page?title=two");
    ASSERT_TRUE(view->Navigate(first));
    ASSERT_TRUE(WaitFor(kDocument));
    win::ComPtr<IDispatch> before = win::ComPtr<IDispatch>::Adopt(view->GetDocument());
    ASSERT_TRUE(before);
    LONG refs = OutsideRefs(*view);
    EXPECT_TRUE(view->IsHeldByPage());
    Click(second);
    ASSERT_TRUE(WaitFor(kDocument, 2));
    win::ComPtr<IDispatch> after = win::ComPtr<IDispatch>::Adopt(view->GetDocument());
    EXPECT_EQ(after.Get(), before.Get());
    EXPECT_EQ(lib->Count("uihandler set "), 1);
    EXPECT_EQ(lib->Count("uihandler cleared "), 0);
    EXPECT_EQ(lib->Count("hostinfo doc 20000f"), 3);  // each page asks the view's handler: the blank one, then these two
    EXPECT_EQ(OutsideRefs(*view), refs);  // one document's hold, not two
}

// What a host does first with a new control, in order, as an OLE container must.
TEST_F(StandInView, ActivationInContainerOrder) {
    lib->Reset();
    view = std::make_unique<CBrowserView>();
    ASSERT_TRUE(view->Create(parent, {0, 0, 600, 400}, L"about:blank"));
    std::vector<std::string> journal = lib->Journal();
    // The control reads its site's ambient properties and the feature controls as soon
    // as it has the site; the feature bits are another test's.
    // IE calls no OnPosRectChange while it activates.
    ASSERT_GE(journal.size(), 12u);
    EXPECT_EQ(journal[6].rfind("features ", 0), 0u) << journal[6];
    journal.erase(journal.begin() + 6);
    EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + 11),
              (std::vector<std::string>{"create", "site set", "ambient dlcontrol 470", "ambient usermode true",
                                        "ambient silent true", "ambient offline error 80020003", "initnew",
                                        "inplace activate", "navigate about:blank", "advise", "droptarget 0"}));
    // Focus makes the page UI-active and puts the keyboard in it; losing the view
    // deactivates it, and the host's answer to that comes through.
    ::SetFocus(view->m_hWnd);
    EXPECT_TRUE(lib->Has("ui activate"));
    EXPECT_EQ(::GetFocus(), FindStandInWindow(view->m_hWnd));
    EXPECT_TRUE(lib->Has("page focus"));
    ::DestroyWindow(view->m_hWnd);
    EXPECT_TRUE(lib->Has("ui deactivate 0"));
}

TEST_F(StandInView, ControlThatCannotBeCreated) {
    lib->FailCreate(true);
    view = std::make_unique<CBrowserView>();
    view->m_notify.Add(&owner, &Owner::OnWebNotify);
    ASSERT_TRUE(view->Create(parent, {0, 0, 100, 100}, L"about:blank"));
    EXPECT_TRUE(lib->Has("create refused"));
    EXPECT_FALSE(view->IsConnected());
    EXPECT_FALSE(view->Navigate(L"http://example.invalid/"));
    EXPECT_EQ(view->GetUrl(), L"http://example.invalid/");
    EXPECT_EQ(view->GetLocationUrl(), L"");
    EXPECT_EQ(view->GetDocument(), nullptr);
    view->Refresh();
    view->FocusPage();
    MSG msg = {view->m_hWnd, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    EXPECT_FALSE(view->PreTranslateMessage(&msg));
    EXPECT_TRUE(owner.events.empty());
}

TEST_F(StandInView, HostileEventsEndSilently) {
    CreateView();
    IDispatch* sink = view->EventSinkFace();
    // Wrong argument counts and types are refused, not read.
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(sink->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(sink->Invoke(DISPID_DOCUMENTCOMPLETE, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    VARIANTARG wrong[2];
    ::VariantInit(&wrong[0]);
    ::VariantInit(&wrong[1]);
    wrong[0].vt = VT_I4;  // URL should be a VARIANT by reference
    wrong[1].vt = VT_DISPATCH;
    DISPPARAMS two = {wrong, nullptr, 2, 0};
    EXPECT_EQ(sink->Invoke(DISPID_NAVIGATECOMPLETE2, IID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr),
              DISP_E_TYPEMISMATCH);
    wrong[0].vt = VT_VARIANT | VT_BYREF;
    wrong[0].pvarVal = nullptr;  // by reference, to nothing
    EXPECT_EQ(sink->Invoke(DISPID_DOCUMENTCOMPLETE, IID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr),
              DISP_E_TYPEMISMATCH);
    // A null frame and a null title.
    VARIANT url;
    ::VariantInit(&url);
    wrong[0].pvarVal = &url;
    wrong[1].pdispVal = nullptr;
    EXPECT_EQ(sink->Invoke(DISPID_DOCUMENTCOMPLETE, IID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(owner.Count(kDocument), 0);
    VARIANTARG title;
    ::VariantInit(&title);
    title.vt = VT_BSTR;
    DISPPARAMS one = {&title, nullptr, 1, 0};
    EXPECT_EQ(sink->Invoke(DISPID_TITLECHANGE, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(owner.Count(kTitle), 1);
    EXPECT_EQ(owner.events.back().title, L"");
    // Unknown events are ignored; a known one without its arguments is refused.
    EXPECT_EQ(sink->Invoke(DISPID_STATUSTEXTCHANGE, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(sink->Invoke(DISPID_NEWWINDOW3, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
}

// Out of memory in an owner's handler fails that one event, never the control.
TEST_F(StandInView, ExceptionsStopAtTheComBoundary) {
    CreateView();
    ASSERT_TRUE(view->Navigate(SiteUrl(L"/page?title=before")));
    ASSERT_TRUE(WaitFor(kDocument));
    owner.throwOn = kBefore;
    const std::wstring next = SiteUrl(L"/page?title=after-bad-alloc");
    Click(next);
    ASSERT_TRUE(PumpUntil([&] { return lib->Has("scroll no " + Ascii(next)); }));
    EXPECT_EQ(view->GetLocationUrl(), next);

    owner.throwOn = WN_GET_EXTERNAL;
    SendStandIn(FindStandInWindow(view->m_hWnd), kStandInExternal);
    EXPECT_TRUE(lib->Has("external 8007000e null"));

    // Straight through the sink: the call fails with E_OUTOFMEMORY.
    owner.throwOn = kTitle;
    IDispatch* sink = view->EventSinkFace();
    win::Variant arg{win::Bstr(L"title")};
    DISPPARAMS params = {arg.Get(), nullptr, 1, 0};
    EXPECT_EQ(sink->Invoke(DISPID_TITLECHANGE, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              E_OUTOFMEMORY);
}

TEST_F(StandInView, AwkwardPages) {
    CreateView();
    // A title of any length with control characters, passed through whole.
    std::wstring title = L"t\x01\x02\t\x7f";
    title.append(5000, L'x');
    std::wstring query = L"/page?title=t%01%02%09%7F" + std::wstring(5000, L'x');
    ASSERT_TRUE(view->Navigate(SiteUrl(query)));
    ASSERT_TRUE(WaitFor(kDocument));
    auto t = std::find_if(owner.events.begin(), owner.events.end(), [](const Event& e) { return e.code == kTitle; });
    ASSERT_NE(t, owner.events.end());
    EXPECT_EQ(t->title, title);

    // No body: the scroll bars cannot be switched off, and nothing breaks.
    const std::wstring noBody = SiteUrl(L"/page?title=nobody&body=0");
    Click(noBody);
    ASSERT_TRUE(WaitFor(kDocument, 2));
    EXPECT_FALSE(lib->Has("scroll no " + Ascii(noBody)));

    // Thousands of inputs.
    Click(SiteUrl(L"/page?title=many&n=5000"));
    ASSERT_TRUE(WaitFor(kDocument, 3));

    // An over-long address ends in a page or an error, never a crash.
    std::wstring longUrl = SiteUrl(L"/page?title=") + std::wstring(100000, L'y');
    Click(longUrl);
    EXPECT_TRUE(PumpUntil([&] { return owner.Count(kDocument) >= 4 || owner.Count(kError) >= 1; }));
    EXPECT_EQ(view->GetUrl(), longUrl);
}


// ---- new windows and the page's own closing ----

// A view whose log lines the test reads.
struct LoggedView : CBrowserView {
    void Log(const std::wstring& line) override { lines.push_back(line); }
    int Logged(const std::wstring& line) const { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }
    std::vector<std::wstring> lines;
};

class ContainedView : public StandInViewTest<LoggedView> {
protected:
    void SetUp() override {
        StandInViewTest<LoggedView>::SetUp();
        if (HasFatalFailure()) return;
        CreateBlankView(owner);
    }
    void Open(const std::string& html, const std::wstring& name) {
        PutSiteFile(name, html);
        page = SiteUrl(L"/files/" + name);
        ASSERT_TRUE(view->Navigate(page));
        ASSERT_TRUE(PumpUntil([&] { return owner.Count(WN_DOCUMENT_COMPLETE) >= 1; }));
    }
    // As a person acts on the page; each returns once the stand-in has done it.
    void Click(const std::wstring& url) { SendStandIn(FindStandInWindow(view->m_hWnd), kStandInClick, url); }
    void OpenFromMenu(const std::wstring& url) {
        SendStandIn(FindStandInWindow(view->m_hWnd), kStandInOpenInNewWindow, url);
    }
    std::vector<std::wstring> Outside() const {
        std::vector<std::wstring> out;
        for (const Event& e : owner.events)
            if (e.code == WN_OPEN_OUTSIDE) out.push_back(e.url);
        return out;
    }
    Owner owner;
    std::wstring page;
};

// Whatever opens a window (a target=_blank link, window.open from a click or from
// the page itself, the context menu), in each order IE may fire its two events: the
// control opens none; the player's own click to a web address goes to the player's
// browser once, anything else nowhere.
TEST_F(ContainedView, NewWindowsNeverOpenAndOnlyThePlayersWebClicksGoOutsideOnce) {
    const std::wstring web = SiteUrl(L"/page?title=blank-web"), opened = SiteUrl(L"/page?title=opened-web"),
                       unasked = SiteUrl(L"/page?title=unasked");
    const std::wstring search = L"search-ms:query=blank&crumb=location:\\\\127.0.0.1@1\\x";
    const std::wstring file = L"file:///C:/windows/win.ini";
    const std::wstring openScript = L"javascript:window.open('/page?title=opened-web')";
    const std::string html = "<html><head><title>ads</title></head><body>"
                             "<a href=\"/page?title=blank-web\" target=\"_blank\">web</a>"
                             "<a href=\"" + Ascii(search) + "\" target=\"_blank\">search</a>"
                             "<a href=\"" + Ascii(file) + "\" target=_blank>file</a>"
                             "<a href=\"" + Ascii(openScript) + "\">open</a>"
                             "<script>window.open(\"/page?title=unasked\");</script></body></html>";
    struct Order {
        int order;
        const char* what;
        bool addressed;  // NewWindow3 comes, with the address
    } orders[] = {{0, "NewWindow2 first", true}, {1, "NewWindow3 first", true}, {2, "NewWindow3 alone", true},
                  {3, "NewWindow2 alone", false}};
    for (const Order& o : orders) {
        SCOPED_TRACE(o.what);
        lib->SetNewWindowOrder(o.order);
        owner.events.clear();
        view->lines.clear();
        Open(html, L"new-windows-" + std::to_wstring(o.order) + L".html");
        // The page's own window.open, as it loads.
        EXPECT_TRUE(lib->Has("newwindow 4 " + Ascii(unasked)));
        Click(web);
        Click(search);
        Click(file);
        Click(openScript);
        OpenFromMenu(SiteUrl(L"/page?title=menu"));
        EXPECT_EQ(lib->Count("window opened "), 0);
        EXPECT_EQ(lib->Count("newwindow2 given"), 0);
        EXPECT_EQ(lib->Count("newwindow3 given"), 0);
        for (const std::wstring& url : {web, opened, unasked, SiteUrl(L"/page?title=menu")})
            EXPECT_FALSE(lib->Has("fetch " + Ascii(url))) << Ascii(url);
        // No menu to choose "open in new window" from.
        EXPECT_EQ(lib->Count("newwindow 6 " + Ascii(SiteUrl(L"/page?title=menu"))), 0);
        if (o.addressed) {
            EXPECT_EQ(Outside(), (std::vector<std::wstring>{web, opened}));
            EXPECT_EQ(view->Logged(L"new window opened outside: " + SiteUrl(L"/page")), 2);
            EXPECT_EQ(view->Logged(L"new window refused: search-ms:"), 1);
            EXPECT_EQ(view->Logged(L"new window refused: file:"), 1);
            EXPECT_EQ(view->Logged(L"new window dropped (not the player's)"), 1);
        } else {
            EXPECT_EQ(Outside(), std::vector<std::wstring>{});
        }
    }
}

// The page's window.close(): the control keeps its window, and the owner hears of it.
TEST_F(ContainedView, ThePageCannotCloseTheControl) {
    Open("<html><head><title>closing</title></head><body><a href=\"javascript:window.close()\">x</a>"
         "<script>window.close();</script></body></html>",
         L"closing.html");
    EXPECT_EQ(lib->Count("windowclosing cancelled"), 1);
    Click(L"javascript:window.close()");
    EXPECT_EQ(lib->Count("windowclosing cancelled"), 2);
    EXPECT_FALSE(lib->Has("closed by page"));
    EXPECT_TRUE(::IsWindowVisible(FindStandInWindow(view->m_hWnd)));
    EXPECT_EQ(owner.Count(WN_WINDOW_CLOSING), 2);
}

// An event the sink cannot read is not let through: where it carries a Cancel, the
// Cancel is set, and the log says once per kind of event what came.
TEST_F(ContainedView, AnEventOfTheWrongLayoutIsCancelledAndLoggedOnce) {
    owner.events.clear();
    IDispatch* sink = view->EventSinkFace();
    // BeforeNavigate2 with its address as a plain BSTR, not a VARIANT by reference.
    win::Variant url{win::Bstr(L"search-ms:query=wrong-layout")};
    VARIANT empty;
    ::VariantInit(&empty);
    auto beforeNavigate = [&](VARIANT_BOOL* cancel, UINT count) {
        VARIANTARG args[7];
        for (VARIANTARG& a : args) ::VariantInit(&a);
        args[6].vt = VT_DISPATCH;  // last first
        args[5] = *url.Get();
        for (int i = 1; i <= 4; ++i) {
            args[i].vt = VT_VARIANT | VT_BYREF;
            args[i].pvarVal = &empty;
        }
        args[0].vt = VT_BOOL | VT_BYREF;
        args[0].pboolVal = cancel;
        DISPPARAMS params = {args, nullptr, count, 0};  // short: without the frame
        return sink->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    };
    for (int round = 0; round < 2; ++round) {
        VARIANT_BOOL cancel = VARIANT_FALSE;
        EXPECT_EQ(beforeNavigate(&cancel, 7), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(cancel, VARIANT_TRUE);
    }
    // One argument short: the Cancel it has is set all the same.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    EXPECT_EQ(beforeNavigate(&cancel, 6), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(cancel, VARIANT_TRUE);
    EXPECT_EQ(view->Logged(L"event 250 unreadable: 7 arguments 9 8 400c 400c 400c 400c 400b; cancelled"), 1);
    EXPECT_EQ(view->lines.size(), 1u);
    EXPECT_TRUE(owner.events.empty());

    // NewWindow3 with its flags as a string: cancelled, logged as its own kind.
    VARIANTARG nw[5];
    for (VARIANTARG& a : nw) ::VariantInit(&a);
    IDispatch* given = nullptr;
    VARIANT_BOOL nwCancel = VARIANT_FALSE;
    nw[4].vt = VT_DISPATCH | VT_BYREF;
    nw[4].ppdispVal = &given;
    nw[3].vt = VT_BOOL | VT_BYREF;
    nw[3].pboolVal = &nwCancel;
    win::Bstr flags(L"2"), context(L"http://127.0.0.1/"), target(L"http://127.0.0.1/x");
    nw[2].vt = VT_BSTR;
    nw[2].bstrVal = flags.Get();
    nw[1].vt = VT_BSTR;
    nw[1].bstrVal = context.Get();
    nw[0].vt = VT_BSTR;
    nw[0].bstrVal = target.Get();
    DISPPARAMS params = {nw, nullptr, 5, 0};
    EXPECT_EQ(sink->Invoke(DISPID_NEWWINDOW3, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(nwCancel, VARIANT_TRUE);
    EXPECT_EQ(given, nullptr);
    EXPECT_EQ(view->Logged(L"event 273 unreadable: 5 arguments 4009 400b 8 8 8; cancelled"), 1);
    EXPECT_EQ(Outside(), std::vector<std::wstring>{});

    // Without a Cancel to reach: logged, nothing set.
    VARIANTARG title;
    ::VariantInit(&title);
    title.vt = VT_I4;
    DISPPARAMS one = {&title, nullptr, 1, 0};
    EXPECT_EQ(sink->Invoke(DISPID_TITLECHANGE, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(view->Logged(L"event 113 unreadable: 1 arguments 3"), 1);
}

// What becomes of each new window: only the player's web address goes out, as one
// argument, and the log keeps no query and nothing of a refused address but its scheme.
TEST(NewWindowPolicy, OnlyThePlayersWebAddressesGoOutside) {
    struct Case {
        const wchar_t* address;
        bool byPlayer;
        const wchar_t* opened;  // null: nothing opens
        const wchar_t* logged;
    } cases[] = {
        {L"http://game.example/pay?order=1", true, L"http://game.example/pay?order=1",
         L"new window opened outside: http://game.example/pay"},
        {L"HTTPS://Game.Example/a", true, L"HTTPS://Game.Example/a", L"new window opened outside: HTTPS://Game.Example/a"},
        {L"http://x.example/a b\"c\t-k", true, L"http://x.example/a%20b%22c%09-k",
         L"new window opened outside: http://x.example/a%20b%22c%09-k"},
        {L"http://user:secret@x.example/p", true, L"http://user:secret@x.example/p",
         L"new window opened outside: http://x.example/p"},
        {L"http://game.example/ad", false, nullptr, L"new window dropped (not the player's)"},
        {L"search-ms:query=x&crumb=location:\\\\host\\share", true, nullptr, L"new window refused: search-ms:"},
        {L"search-ms:query=x", false, nullptr, L"new window refused: search-ms:"},
        {L"file:///C:/Windows/win.ini", true, nullptr, L"new window refused: file:"},
        {L"\\\\host\\share\\a.html", true, nullptr, L"new window refused: share path"},
        {L"javascript:alert(1)", true, nullptr, L"new window refused: javascript:"},
        {L"about:blank", true, nullptr, L"new window refused: about:"},
        {L" http://x.example/", true, nullptr, L"new window refused: http:"},
        {L"ht\ttp://x.example/", true, nullptr, L"new window refused: http:"},
        {L"http:x.example", true, nullptr, L"new window refused: http:"},
        {L"http://", true, nullptr, L"new window refused: http:"},
        {L"", true, nullptr, L"new window refused: no scheme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ascii(c.address));
        NewWindowChoice choice = ChooseNewWindow(c.address, c.byPlayer);
        EXPECT_EQ(choice.openOutside, c.opened != nullptr);
        EXPECT_EQ(choice.address, c.opened ? c.opened : L"");
        EXPECT_EQ(choice.logLine, c.logged);
    }
}

// ---- notifications ----

struct Recorder {
    explicit Recorder(std::vector<std::string>* log, const char* name) : log(log), name(name) {}
    void OnWebNotify(unsigned code, NotifyWParam w, NotifyLParam l) {
        log->push_back(std::string(name) + " " + std::to_string(code) + " " + std::to_string(w) + " " +
                       std::to_string(l));
    }
    std::vector<std::string>* log;
    const char* name;
};

// Counts its deletions and calls, to see what the notifier does with its handlers.
struct Tracked : ICWebNotifyEventHandler {
    explicit Tracked(int* deleted, int* called) : deleted(deleted), called(called) {}
    ~Tracked() override { ++*deleted; }
    void Notify(unsigned, NotifyWParam, NotifyLParam) override { ++*called; }
    int* deleted;
    int* called;
};

struct TestNotify : CWebNotify {
    void AddTracked(ICWebNotifyEventHandler* h) { m_handlers.push_back(h); }
    void AddNull() { m_handlers.push_back(nullptr); }
};

TEST(WebNotify, HandlersInRegistrationOrderWithTheSameArguments) {
    std::vector<std::string> log;
    Recorder first(&log, "first"), second(&log, "second");
    CWebNotify notify;
    notify.Fire(WN_DOCUMENT_COMPLETE, 1, 2);  // no handler: nothing happens
    notify.Add(&first, &Recorder::OnWebNotify);
    notify.Add(&second, &Recorder::OnWebNotify);
    notify.Fire(WN_BEFORE_NAVIGATE, 5, -6);
    EXPECT_EQ(log, (std::vector<std::string>{"first 7 5 -6", "second 7 5 -6"}));
}

TEST(WebNotify, DestroyingDeletesHandlersWithoutCallingThem) {
    int deleted = 0, called = 0;
    {
        TestNotify notify;
        notify.AddTracked(new Tracked(&deleted, &called));
        notify.AddNull();
        notify.AddTracked(new Tracked(&deleted, &called));
        notify.Fire(WN_TITLE_CHANGE, 0, 0);
        EXPECT_EQ(called, 2);
    }
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(called, 2);
}

}  // namespace
