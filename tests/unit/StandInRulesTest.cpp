// The stand-in control holds its hosts to the rules IE's lifetime imposes: each
// test here is a small host that breaks one rule on purpose, and is caught.
#include <gtest/gtest.h>
#include <windows.h>
#include <exdisp.h>
#include <mshtmhst.h>
#include <ocidl.h>

#include <string>
#include <vector>

#include "Pump.h"
#include "StandIn.h"
#include "StandInHost.h"
#include "support/Process.h"
#include "support/Profile.h"
#include "win/AxHost.h"
#include "win/Handles.h"

using namespace testing_support;

namespace {

// Searches the recorded faults for a fragment, so a test names only the part of the message it
// cares about. The list belongs to the library and grows over the whole test, so a match may come
// from an earlier step. Where that matters, tests compare the number of faults before and after as
// well.
bool HasFault(const StandInLibrary& lib, const std::string& text) {
    for (const std::string& f : lib.Faults())
        if (f.find(text) != std::string::npos) return true;
    return false;
}

// An event sink and a UI handler that answer nothing, counting their references.
struct Sink : IDispatch {
    // Starts at 1 for the test's own stack object. Release only counts down and never deletes, so
    // a count back at 1 means that whoever took a reference has given it back.
    LONG ref = 1;
    // The events interface is a dispinterface without methods of its own: its events arrive
    // through IDispatch::Invoke, so the same pointer can answer for it. A refusal clears *ppv, as
    // COM requires of a failed QueryInterface.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&
            !IsEqualIID(riid, DIID_DWebBrowserEvents2))
            return *ppv = nullptr, E_NOINTERFACE;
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
        return S_OK;
    }
};

// Counts references as Sink does, for the document's side of the hosting. It too lives on the
// test's stack, so a document that still called it after the test's scope had ended would touch
// dead memory.
struct Handler : IDocHostUIHandler {
    LONG ref = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDocHostUIHandler))
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++ref; }
    ULONG STDMETHODCALLTYPE Release() override { return --ref; }
    HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                                     IOleInPlaceUIWindow*) override {
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE HideUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UpdateUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget**) override { return E_NOTIMPL; }
    // The out pointer is cleared even though S_FALSE says there is nothing to use, because a
    // caller may look at the pointer alone. TranslateUrl and FilterDataObject keep to the same
    // rule.
    HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** pp) override { return *pp = nullptr, S_FALSE; }
    HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override { return *out = nullptr, S_FALSE; }
    HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject** out) override {
        return *out = nullptr, S_FALSE;
    }
};

// Each test breaks a rule: the verdict is its to check, not the fixture's.
class StandInRules : public StandInHostTest {
protected:
    // Replaces the base version, which expects an empty verdict and would fail every test that
    // provokes a fault. The class is revoked while COM is still up, and the library goes last
    // because the tests and the revocation both use it. There is no pumping here, so a test must
    // release what it created itself.
    void TearDown() override {
        lib->Revoke();
        if (oleUp) ::OleUninitialize();
        lib.reset();
    }
    // The returned pointer holds the only reference the test has, so resetting it destroys the
    // control unless another interface of it is still held. A failed creation is reported here but
    // does not stop the caller, since an ASSERT cannot be used in a function that returns a value.
    win::ComPtr<IOleObject> NewControl() {
        win::ComPtr<IOleObject> control;
        EXPECT_EQ(::CoCreateInstance(kClsidWebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                     control.ReceiveVoid()),
                  S_OK);
        return control;
    }
    // Cleared by a test that has already called OleUninitialize, so that TearDown does not undo
    // one OleInitialize twice.
    bool oleUp = true;
};

// Run by the next test in a process of its own: one release too many.
TEST(StandInRulesChild, DISABLED_ReleasesTheControlTwice) {
    // The child does its own OLE setup because it has no fixture. The DISABLED_ prefix keeps an
    // ordinary run from executing it, as it is meant to bring its process down.
    ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
    StandInLibrary lib;
    IUnknown* control = nullptr;
    ASSERT_EQ(::CoCreateInstance(kClsidWebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                 reinterpret_cast<void**>(&control)),
              S_OK);
    control->Release();
    // The first release took the count from one to zero and destroyed the control, so this one
    // goes beyond zero. The process is expected to end inside the call; the failure below is
    // reached only if it returns.
    control->Release();
    ADD_FAILURE() << "the second release came back";
}

// The fault ends the process, so it can only be observed from outside: a child commits it, and
// this test reads the exit code and the log left behind.
TEST_F(StandInRules, AReleaseBeyondZeroStopsTheProcessNamingTheInterface) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // The child learns the log's path from an environment variable, which must be set before Start
    // because a process gets its environment when it is created. An old log is deleted first, or
    // its text could satisfy the search below.
    const std::wstring log = std::wstring(temp) + L"standin-overrelease.log";
    ::DeleteFileW(log.c_str());
    ::SetEnvironmentVariableW(L"TARNLET_STANDIN_LOG", log.c_str());
    ChildProcess child;
    ASSERT_TRUE(child.Start(ThisProgram(), ChildTestArguments(L"StandInRulesChild.*")));
    DWORD code = child.Wait(30000);
    ::SetEnvironmentVariableW(L"TARNLET_STANDIN_LOG", nullptr);
    // A Google Test program that runs to its end returns 0 or 1, so 3 cannot come from the child's
    // test merely passing or failing. The log then has to name both the interface and the object.
    EXPECT_EQ(code, 3u);
    EXPECT_NE(ReadFileBytes(log).find("fault Release on IWebBrowser2 (control) after its last release"),
              std::string::npos)
        << ReadFileBytes(log);
    ::DeleteFileW(log.c_str());
}

// COM is shut down on purpose while one control is held. The fault has to be on record as soon as
// OleUninitialize returns, and the late release must still work and bring the live count to zero.
TEST_F(StandInRules, ObjectsAliveWhenComShutsDownAreRecorded) {
    win::ComPtr<IOleObject> control = NewControl();
    ASSERT_TRUE(control);
    ::OleUninitialize();
    // Set straight after the call and before any check, so TearDown knows that the OleInitialize
    // of SetUp is already balanced.
    oleUp = false;
    EXPECT_TRUE(HasFault(*lib, "objects alive when COM was uninitialised"));
    EXPECT_NE(lib->Verdict(), "");
    control.Reset();
    EXPECT_EQ(lib->LiveObjects(), 0);
}

TEST_F(StandInRules, AskingToUnloadWithObjectsAliveIsRecorded) {
    // The entry point is fetched by name from the module already loaded, so no import of it is
    // needed. The cast goes through void* because GetProcAddress returns an unrelated function
    // type.
    auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"standin.dll"), "DllCanUnloadNow")));
    ASSERT_TRUE(canUnload);
    win::ComPtr<IOleObject> control = NewControl();
    // S_FALSE is COM's answer for "still in use". The question alone is recorded as a fault when
    // an object is alive, whatever the answer.
    EXPECT_EQ(canUnload(), S_FALSE);
    EXPECT_TRUE(HasFault(*lib, "objects alive when the library was asked to unload"));
    control.Reset();
    // Counted after the control has gone: the second question finds nothing alive, so it gets S_OK
    // and must add no fault.
    size_t faults = lib->Faults().size();
    EXPECT_EQ(canUnload(), S_OK);
    EXPECT_EQ(lib->Faults().size(), faults);
}

// Runs the same connection twice, first without Unadvise and then with it, so the fault is shown
// to come from the missing call and not from advising as such.
TEST_F(StandInRules, ASinkLeftAdvisedIsTheHostsFault) {
    win::ComPtr<IOleObject> control = NewControl();
    win::ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(control.As(container), S_OK);
    win::ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID_DWebBrowserEvents2, point.Receive()), S_OK);
    Sink sink;
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    // The connection point and its container are let go before the control, so that no interface
    // obtained from it keeps it alive. Its destruction, and with it the fault, then falls on the
    // control's own Reset.
    point.Reset();
    container.Reset();
    control.Reset();  // never unadvised
    EXPECT_TRUE(HasFault(*lib, "a sink was still advised when the control was destroyed"));
    // Although the host forgot to unadvise, the control gave back its reference on the sink when
    // it was destroyed.
    EXPECT_EQ(sink.ref, 1);

    // Unadvised first, the same control goes without a word.
    size_t faults = lib->Faults().size();
    // The earlier fault stays in the list, so the second round is judged by the list's length and
    // not by HasFault.
    control = NewControl();
    ASSERT_EQ(control.As(container), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(DIID_DWebBrowserEvents2, point.Receive()), S_OK);
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    point.Reset();
    container.Reset();
    control.Reset();
    EXPECT_EQ(lib->Faults().size(), faults);
}

TEST_F(StandInRules, ActivationBeforeTheClientSiteIsRefused) {
    win::ComPtr<IOleObject> control = NewControl();
    HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    RECT rc = {0, 0, 100, 100};
    // No SetClientSite was called and the site argument is null too, so the control has no host to
    // activate in. It must refuse, record the fault and leave no window of its own under the
    // parent.
    EXPECT_EQ(control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent, &rc), E_UNEXPECTED);
    EXPECT_TRUE(HasFault(*lib, "DoVerb before SetClientSite"));
    EXPECT_EQ(FindStandInWindow(parent), nullptr);
    control.Reset();
    ::DestroyWindow(parent);
}

// A host that puts its own UI handler on the document and never takes it back: the
// document lets go of it only after the host window has gone.
TEST_F(StandInRules, AHandlerLeftOnTheDocumentIsCaughtWhenTheDocumentGoes) {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    ASSERT_TRUE(win::RegisterAxHostClass(instance));
    // The withdrawn round must come first. HasFault searches everything recorded so far, so the
    // fault of the left round would still be found afterwards and break the check that expects
    // none.
    for (bool withdraw : {true, false}) {
        SCOPED_TRACE(withdraw ? "withdrawn" : "left");
        HWND host = ::CreateWindowExW(0, win::kAxHostClass, L"about:blank", WS_POPUP, 0, 0, 200, 200, nullptr,
                                      nullptr, instance, nullptr);
        ASSERT_TRUE(host);
        win::CAxWindow ax(host);
        win::ComPtr<IWebBrowser2> browser;
        ASSERT_EQ(ax.QueryControl(IID_IWebBrowser2, browser.ReceiveVoid()), S_OK);
        win::ComPtr<IDispatch> doc;
        // The document appears only once messages have been handled, and get_Document may succeed
        // with a null pointer before that. Hence both the result and the pointer are tested.
        ASSERT_TRUE(PumpUntil([&] { return SUCCEEDED(browser->get_Document(doc.Receive())) && doc; }));
        win::ComPtr<ICustomDoc> custom;
        ASSERT_EQ(doc.As(custom), S_OK);
        Handler handler;
        ASSERT_EQ(custom->SetUIHandler(&handler), S_OK);
        // One reference is the test's own and one is the document's. Withdrawing brings it back to
        // 1; in the left round it stays at 2 to the end.
        EXPECT_EQ(handler.ref, 2);
        if (withdraw) custom->SetUIHandler(nullptr);
        // The test drops its own references before the window is destroyed. Holding one would keep
        // the object alive, and the wait for zero live objects below would run out.
        custom.Reset();
        doc.Reset();
        browser.Reset();
        size_t faults = lib->Faults().size();
        ::DestroyWindow(host);
        ASSERT_TRUE(PumpUntil([&] { return lib->LiveObjects() == 0; }));
        // The difference isolates this round: 0 new faults when the handler was withdrawn, exactly
        // 1 when it was left, so a single mistake is not reported twice.
        EXPECT_EQ(lib->Faults().size() - faults, withdraw ? 0u : 1u);
        EXPECT_EQ(HasFault(*lib, "released its UI handler after the host had gone"), !withdraw);
        // Never called into after the host had gone.
        EXPECT_EQ(handler.ref, withdraw ? 1 : 2);
    }
}

// The control answers as one COM object whichever of its interfaces is asked: the
// same interfaces from each, one IUnknown, one reference count.
TEST_F(StandInRules, TheControlIsOneComObject) {
    // The order matters: faces[k] below is the pointer obtained for kAnswered[k], and the nested
    // loops compare the two by index.
    const IID kAnswered[] = {IID_IUnknown,          IID_IDispatch,          IID_IWebBrowser,
                             IID_IWebBrowserApp,    IID_IWebBrowser2,       IID_IOleObject,
                             IID_IOleWindow,        IID_IOleInPlaceObject,  IID_IOleInPlaceActiveObject,
                             IID_IPersist,          IID_IPersistStreamInit, IID_IConnectionPointContainer};
    IUnknown* identity = nullptr;
    ASSERT_EQ(::CoCreateInstance(kClsidWebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                 reinterpret_cast<void**>(&identity)),
              S_OK);
    // Taken with the one control alive. Asking for further interfaces must not raise it, which is
    // checked again near the end.
    const long alive = lib->LiveObjects();
    std::vector<IUnknown*> faces;
    for (const IID& iid : kAnswered) {
        IUnknown* face = nullptr;
        ASSERT_EQ(identity->QueryInterface(iid, reinterpret_cast<void**>(&face)), S_OK);
        faces.push_back(face);
    }
    // Asks each of the 12 faces for all 12 interfaces, 144 queries in total. COM requires that an
    // interface reachable from one face is reachable from the others, and that IUnknown gives the
    // same pointer from each, since that pointer is the object's identity.
    for (size_t i = 0; i < faces.size(); ++i) {
        SCOPED_TRACE(i);
        IUnknown* self = nullptr;
        ASSERT_EQ(faces[i]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)), S_OK);
        EXPECT_EQ(self, identity);
        // Each successful query added a reference. It is returned at once, or the exact counts
        // checked further down would be wrong.
        self->Release();
        for (size_t j = 0; j < faces.size(); ++j) {
            IUnknown* other = nullptr;
            ASSERT_EQ(faces[i]->QueryInterface(kAnswered[j], reinterpret_cast<void**>(&other)), S_OK) << j;
            EXPECT_EQ(other, faces[j]) << j;
            other->Release();
        }
        // Starts as a non-null dummy, so the check for null proves that the refused query cleared
        // it.
        IUnknown* none = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(faces[i]->QueryInterface(IID_IOleControl, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
    }
    // Held once by `identity` and once per face.
    const ULONG held = static_cast<ULONG>(faces.size()) + 1;
    // With 12 faces, held is 13. AddRef through one face must return 14 and Release through the
    // next one 13, which fails if a face keeps a count of its own.
    for (size_t i = 0; i + 1 < faces.size(); ++i) {
        EXPECT_EQ(faces[i]->AddRef(), held + 1);
        EXPECT_EQ(faces[i + 1]->Release(), held);
    }
    // The references move between faces: each face lets go of one that another took.
    for (IUnknown* face : faces) face->AddRef();
    // The modulo makes the last index wrap to face 0. The count goes from 13 to 25 with the added
    // references, back to 13 here, and to 1 once the faces give up their first references, leaving
    // just `identity`.
    for (size_t i = 0; i < faces.size(); ++i) faces[(i + 1) % faces.size()]->Release();
    for (IUnknown* face : faces) face->Release();
    EXPECT_EQ(lib->LiveObjects(), alive);  // no face is an object of its own
    EXPECT_EQ(identity->Release(), 0u);
    EXPECT_EQ(lib->LiveObjects(), 0);
}

}  // namespace
