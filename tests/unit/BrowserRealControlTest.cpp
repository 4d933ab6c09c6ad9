// The view with Wine's own WebBrowser control, which loads an address and fires
// BeforeNavigate2, then NavigateError because it has no HTML engine.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "Pump.h"
#include "browser/BrowserView.h"
#include "support/Process.h"
#include "support/Registration.h"
#include "support/Site.h"
#include "win/Handles.h"

using namespace testing_support;

namespace {

// Records what the view tells its owner, and can veto a navigation from inside the callback. Each
// test makes its own, so no notices carry over between tests.
struct Owner {
    void OnWebNotify(unsigned code, NotifyWParam, NotifyLParam lParam) {
        codes.push_back(code);
        if (code == WN_BEFORE_NAVIGATE) {
            // lParam is read as the view only under this code; a title change, for one, carries a
            // text pointer there instead, so the cast must stay inside the check.
            auto* view = reinterpret_cast<CBrowserView*>(lParam);
            urls.push_back(view->GetUrl());
            if (cancel) view->m_bCancelNavigate = true;
        }
    }
    // Holds every notice, while urls grows only on WN_BEFORE_NAVIGATE, so the same index in the
    // two need not mean the same event.
    std::vector<unsigned> codes;
    std::vector<std::wstring> urls;
    bool cancel = false;
};

class RealControl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::RestoreWebBrowserRegistration());  // Wine's own control
        ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
        parent = ::CreateWindowExW(0, L"STATIC", L"parent", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                   nullptr, nullptr);
        ASSERT_TRUE(parent);
    }
    void TearDown() override {
        ::DestroyWindow(parent);
        ::OleUninitialize();
    }
    HWND parent = nullptr;
};

TEST_F(RealControl, NavigateReachesTheSiteAndReportsTheError) {
    Owner owner;
    CBrowserView view;
    ASSERT_TRUE(view.Create(parent, {0, 0, 300, 200}, L"about:blank"));
    view.m_notify.Add(&owner, &Owner::OnWebNotify);
    win::ComPtr<IWebBrowser2> browser;
    // This reference is the test's own and outlives the view's window, which lets the last lines
    // count what remains.
    ASSERT_EQ(view.QueryControl(browser.Receive()), S_OK);
    EXPECT_TRUE(view.IsConnected());

    const std::wstring url = SiteUrl(L"/game/index.php?real=1");
    // The count is compared with this starting value, so requests already logged do not matter:
    // from 2 it must go to exactly 3.
    int before = SiteRequests("real=1");
    ASSERT_TRUE(view.Navigate(url));
    EXPECT_TRUE(view.m_bFirstNavPending);
    // The error is not the first notice, so the whole list is searched on each pass, for up to 15
    // seconds.
    ASSERT_TRUE(PumpUntil([&] {
        for (unsigned c : owner.codes)
            if (c == WN_NAVIGATE_ERROR) return true;
        return false;
    }, 15000));
    ASSERT_FALSE(owner.codes.empty());
    EXPECT_EQ(owner.codes.front(), static_cast<unsigned>(WN_BEFORE_NAVIGATE));
    EXPECT_EQ(owner.urls.front(), url);
    EXPECT_EQ(SiteRequests("real=1"), before + 1);

    // The view holds the control until it is destroyed, then lets go of it entirely.
    ::DestroyWindow(view.m_hWnd);
    EXPECT_FALSE(view.IsConnected());
    // Detach hands over the reference without releasing it, so the explicit Release below is the
    // last one and its result, 0, shows that nobody else holds the control.
    IWebBrowser2* raw = browser.Detach();
    EXPECT_EQ(raw->Release(), 0u);
}

TEST_F(RealControl, CancelledNavigationNeverReachesTheSite) {
    Owner owner;
    owner.cancel = true;
    CBrowserView view;
    ASSERT_TRUE(view.Create(parent, {0, 0, 300, 200}, L"about:blank"));
    view.m_notify.Add(&owner, &Owner::OnWebNotify);
    int before = SiteRequests("cancelled=1");
    ASSERT_TRUE(view.Navigate(SiteUrl(L"/game/index.php?cancelled=1")));
    ASSERT_TRUE(PumpUntil([&] { return !owner.codes.empty(); }, 15000));
    EXPECT_EQ(owner.codes.front(), static_cast<unsigned>(WN_BEFORE_NAVIGATE));
    // The next navigation reaches the site; the cancelled one, asked for first, did not.
    owner.cancel = false;
    ASSERT_TRUE(view.Navigate(SiteUrl(L"/game/index.php?next-after-cancel=1")));
    EXPECT_TRUE(PumpUntil([] { return SiteRequests("next-after-cancel=1") >= 1; }));
    // Checked only after the later request has arrived; right after the notice, a request still on
    // its way could be missed.
    EXPECT_EQ(SiteRequests("cancelled=1"), before);
}

}  // namespace
