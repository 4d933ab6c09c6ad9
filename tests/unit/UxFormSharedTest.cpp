#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "skin/UxForm.h"

namespace {

std::vector<std::string> g_log;

// A control that records what reaches it ("up btn 160,20") and answers as it is told.
class Probe : public CUxBaseControl {
public:
    Probe(const char* name, RECT r, bool answer = false) : m_name(name), m_answer(answer) { SetRect(r); }
    void Paint(HDC) override { g_log.push_back(std::string("paint ") + m_name); }
    bool OnLButtonDown(WPARAM, POINT p) override { return Seen("down", p); }
    bool OnLButtonUp(WPARAM, POINT p) override { return Seen("up", p); }
    bool OnMouseMove(WPARAM, POINT p) override { return Seen("move", p); }

private:
    bool Seen(const std::string& event, POINT p) {
        char at[32];
        ::wsprintfA(at, " %ld,%ld", p.x, p.y);
        g_log.push_back(event + " " + m_name + at);
        return m_answer;
    }
    std::string m_name;
    bool m_answer;
};

// A form built on the shared handling only: two drag areas, one of them with a drag
// of its own, and a page that takes the keys when the test says it has one.
class SharedForm : public CUxForm {
public:
    using CUxForm::ReleaseControl;
    bool OnLButtonDown(WPARAM f, POINT p) override {
        if (m_ownDrag) return PressControl(f, p, {m_area, m_otherArea}, [this] { ++m_drags; });
        return PressControl(f, p, {m_area, m_otherArea});
    }
    bool OnLButtonUp(WPARAM f, POINT p) override {
        m_released = ReleaseControl(f, p);
        return m_released != nullptr;
    }
    bool OnMouseMove(WPARAM f, POINT p) override { return ForwardMouseMove(f, p); }
    LRESULT WindowProc(HWND h, UINT m, WPARAM w, LPARAM l) override {
        if (m == WM_SYSCOMMAND) {  // recorded instead of entering the modal move loop
            m_sysCommands.push_back(w);
            return 0;
        }
        if (!m_withPage) return DefaultFormProc(h, m, w, l);
        return DefaultFormProc(h, m, w, l, [this, m, w] {
            m_keysTaken.push_back(m == WM_ACTIVATE ? w : ~WPARAM(0));
            return m_pageReady;
        });
    }
    CUxBaseControl* m_area = nullptr;
    CUxBaseControl* m_otherArea = nullptr;
    CUxBaseControl* m_released = nullptr;
    bool m_ownDrag = false;
    bool m_withPage = true;
    bool m_pageReady = true;
    int m_drags = 0;
    // The WM_ACTIVATE wParam of each time the page was asked to take the keys.
    std::vector<WPARAM> m_keysTaken;
    std::vector<WPARAM> m_sysCommands;
};

const wchar_t* SharedFormClass() {
    static const ATOM atom = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = CUxForm::FormWindowProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"UxFormSharedTestClass";
        return ::RegisterClassW(&wc);
    }();
    return reinterpret_cast<const wchar_t*>(static_cast<ULONG_PTR>(atom));
}

class UxFormShared : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        form.SetRect(0, 0, 200, 100);
        ASSERT_TRUE(form.Create(SharedFormClass(), L"ignored", ::GetModuleHandleW(nullptr)));
        for (Probe* control : {&background, &title, &button}) form.AddControl(control);
        form.m_area = &background;
        form.m_otherArea = &title;
    }
    void TearDown() override { form.Close(); }
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) {
        return ::SendMessageW(form.GetHwnd(), message, wParam, lParam);
    }
    SharedForm form;
    Probe background{"bg", {0, 0, 200, 100}};
    Probe title{"title", {10, 5, 60, 25}};
    Probe button{"btn", {150, 10, 170, 30}, true};
};

TEST_F(UxFormShared, APressOnEitherDragAreaDragsAndReachesNoControl) {
    EXPECT_TRUE(form.OnLButtonDown(MK_LBUTTON, {100, 80}));
    EXPECT_TRUE(form.OnLButtonDown(MK_LBUTTON, {20, 10}));
    // The window's move loop, as from the caption, once for each press.
    EXPECT_EQ(form.m_sysCommands, (std::vector<WPARAM>{0xF012, 0xF012}));
    EXPECT_TRUE(g_log.empty());

    form.m_ownDrag = true;
    EXPECT_TRUE(form.OnLButtonDown(MK_LBUTTON, {20, 10}));
    EXPECT_TRUE(form.OnLButtonDown(MK_LBUTTON, {5, 90}));
    EXPECT_EQ(form.m_drags, 2);
    EXPECT_EQ(form.m_sysCommands.size(), 2u);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(UxFormShared, APressElsewhereIsTheControlsAndOffTheControlsNobodys) {
    form.m_ownDrag = true;
    EXPECT_TRUE(form.OnLButtonDown(MK_LBUTTON, {155, 15}));  // the button answers true
    EXPECT_EQ(g_log, (std::vector<std::string>{"down btn 155,15"}));
    form.m_area = nullptr;  // the background no longer drags: its own answer counts
    EXPECT_FALSE(form.OnLButtonDown(MK_LBUTTON, {100, 80}));
    EXPECT_EQ(g_log.back(), "down bg 100,80");
    EXPECT_FALSE(form.OnLButtonDown(MK_LBUTTON, {250, 80}));
    EXPECT_EQ(g_log.size(), 2u);
    EXPECT_EQ(form.m_drags, 0);
    EXPECT_TRUE(form.m_sysCommands.empty());
}

TEST_F(UxFormShared, AReleaseReachesTheControlUnderItAndComesBackForTheAction) {
    EXPECT_EQ(form.ReleaseControl(0, {160, 20}), &button);
    EXPECT_EQ(g_log, (std::vector<std::string>{"up btn 160,20"}));
    // A drag area has the release too; only presses drag.
    EXPECT_EQ(form.ReleaseControl(0, {20, 10}), &title);
    EXPECT_EQ(g_log.back(), "up title 20,10");
    EXPECT_EQ(form.ReleaseControl(0, {300, 10}), nullptr);
    EXPECT_EQ(g_log.size(), 2u);
    EXPECT_TRUE(form.m_sysCommands.empty());
}

TEST_F(UxFormShared, TheDefaultAnswersPaintRouteTheMouseAndLeaveTheRestToTheSystem) {
    ::ShowWindow(form.GetHwnd(), SW_SHOWNA);
    ::UpdateWindow(form.GetHwnd());
    g_log.clear();
    ::InvalidateRect(form.GetHwnd(), nullptr, TRUE);
    ::UpdateWindow(form.GetHwnd());
    EXPECT_EQ(g_log, (std::vector<std::string>{"paint bg", "paint title", "paint btn"}));
    g_log.clear();

    EXPECT_EQ(Send(WM_MOUSEMOVE, 0, MAKELPARAM(161, 21)), 0);
    EXPECT_EQ(Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(162, 22)), 0);
    EXPECT_EQ(Send(WM_LBUTTONUP, 0, MAKELPARAM(163, 23)), 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"move btn 161,21", "down btn 162,22", "up btn 163,23"}));
    EXPECT_EQ(form.m_released, &button);

    // Anything else gets the system's answer: here the window text, "QuoviOrvane".
    wchar_t text[32] = {};
    EXPECT_EQ(Send(WM_GETTEXT, 32, reinterpret_cast<LPARAM>(text)), 11);
    EXPECT_STREQ(text, L"QuoviOrvane");
    form.m_withPage = false;
    text[0] = 0;
    EXPECT_EQ(Send(WM_GETTEXT, 32, reinterpret_cast<LPARAM>(text)), 11);
    EXPECT_STREQ(text, L"QuoviOrvane");
    EXPECT_TRUE(form.m_keysTaken.empty());
}

TEST_F(UxFormShared, BackInFrontThePageTakesTheKeys) {
    const WPARAM active = MAKEWPARAM(WA_ACTIVE, 0), clicked = MAKEWPARAM(WA_CLICKACTIVE, 0);
    EXPECT_EQ(Send(WM_ACTIVATE, active, 0), 0);
    EXPECT_EQ(form.m_keysTaken, (std::vector<WPARAM>{active}));
    EXPECT_EQ(Send(WM_ACTIVATE, clicked, 0), 0);
    EXPECT_EQ(form.m_keysTaken, (std::vector<WPARAM>{active, clicked}));
    // Going to the background, or activated while minimised, the page is not asked.
    // What the system does with those (it may activate the window for real, which
    // asks the page again) comes back as an activation in front.
    const WPARAM inactive = MAKEWPARAM(WA_INACTIVE, 0), minimised = MAKEWPARAM(WA_ACTIVE, 1);
    Send(WM_ACTIVATE, inactive, 0);
    Send(WM_ACTIVATE, minimised, 0);
    for (WPARAM w : form.m_keysTaken) {
        EXPECT_NE(LOWORD(w), WA_INACTIVE) << w;
        EXPECT_EQ(HIWORD(w), 0) << w;
    }
    // A page without a window yet is asked all the same.
    form.m_pageReady = false;
    size_t asked = form.m_keysTaken.size();
    Send(WM_ACTIVATE, active, 0);
    ASSERT_GT(form.m_keysTaken.size(), asked);
    EXPECT_EQ(form.m_keysTaken[asked], active);
}

}  // namespace
