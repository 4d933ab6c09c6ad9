#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "Canvas.h"
#include "WorkArea.h"
#include "skin/UxForm.h"

namespace {

// Shared by the probes of a test, in call order. SetUp empties it, so entries do not leak from one
// test into the next.
std::vector<std::string> g_log;

// A control that paints a solid colour and records what reaches it.
class Probe : public CUxBaseControl {
public:
    // Keeps the name pointer and not a copy, so the text must outlive the probe; the tests pass
    // literals.
    Probe(const char* name, RECT r, COLORREF colour) : m_name(name), m_colour(colour) { SetRect(r); }
    void Paint(HDC hdc) override {
        g_log.push_back(std::string("paint ") + m_name);
        HBRUSH b = ::CreateSolidBrush(m_colour);
        ::FillRect(hdc, &m_rect, b);
        ::DeleteObject(b);
    }
    // The base handler runs first, as an argument of Note, and its result is passed through
    // unchanged. Logging therefore doesn't alter what the form sees.
    bool OnLButtonDown(WPARAM f, POINT p) override { return Note("down", p, CUxBaseControl::OnLButtonDown(f, p)); }
    bool OnLButtonUp(WPARAM f, POINT p) override { return Note("up", p, CUxBaseControl::OnLButtonUp(f, p)); }
    bool OnMouseMove(WPARAM f, POINT p) override { return Note("move", p, CUxBaseControl::OnMouseMove(f, p)); }

private:
    bool Note(const char* what, POINT p, bool result) {
        g_log.push_back(std::string(what) + " " + m_name + " " + std::to_string(p.x) + "," + std::to_string(p.y));
        return result;
    }
    const char* m_name;
    COLORREF m_colour;
};

// A concrete form with the standard routing: its background drags, its button acts.
class TestForm : public CUxForm {
public:
    // The miss is tested before the comparison with m_background. That pointer is null until a
    // test sets it, so on a form without controls a null hit would otherwise equal it and start a
    // drag.
    bool OnLButtonDown(WPARAM f, POINT p) override {
        CUxBaseControl* hit = HitTest(p);
        if (!hit) return false;
        if (hit == m_background) {
            BeginDrag();
            return true;
        }
        return hit->OnLButtonDown(f, p);
    }
    // The release goes to whichever control is under the cursor now, wherever the press was. The
    // control's own result is dropped: true is returned just for m_button, which also counts an
    // action.
    bool OnLButtonUp(WPARAM f, POINT p) override {
        CUxBaseControl* hit = HitTest(p);
        if (!hit) return false;
        hit->OnLButtonUp(f, p);
        if (hit == m_button) {
            ++m_actions;
            return true;
        }
        return false;
    }
    bool OnMouseMove(WPARAM f, POINT p) override { return ForwardMouseMove(f, p); }
    // Paints are counted before they are handled, so a test can tell how many WM_PAINT messages
    // arrived. Mouse messages that RouteMouseMessage takes end here with 0; the rest get default
    // handling.
    LRESULT WindowProc(HWND h, UINT m, WPARAM w, LPARAM l) override {
        if (m == WM_PAINT) {
            ++m_paints;
            return OnPaintMessage();
        }
        if (m == WM_SYSCOMMAND) {  // recorded instead of entering the modal move loop
            m_sysCommands.push_back(w);
            return 0;
        }
        if (RouteMouseMessage(m, w, l)) return 0;
        return ::DefWindowProcW(h, m, w, l);
    }
    // Set by the test to probes it owns; the form compares these pointers with the hit and doesn't
    // delete them.
    CUxBaseControl* m_background = nullptr;
    CUxBaseControl* m_button = nullptr;
    int m_actions = 0;
    int m_paints = 0;
    std::vector<WPARAM> m_sysCommands;
};

const wchar_t kClass[] = L"UxFormTestClass";

class UxFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = CUxForm::FormWindowProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = kClass;
        ::RegisterClassExW(&wc);
        g_log.clear();
    }
    void TearDown() override { form.Close(); }
    void CreateForm(int w = 200, int h = 100) {
        form.SetRect(0, 0, w, h);
        ASSERT_TRUE(form.Create(kClass, L"ignored", ::GetModuleHandleW(nullptr)));
    }
    static LPARAM At(int x, int y) { return MAKELPARAM(x, y); }
    TestForm form;
};

TEST_F(UxFormTest, HitTestEdges) {
    CreateForm();
    // Left and top edges belong to a control, right and bottom don't: this one covers x 10 to 29
    // and y 20 to 39, so (29,39) hits while (30,20) and (10,40) miss.
    Probe c("c", {10, 20, 30, 40}, RGB(1, 2, 3));
    form.AddControl(&c);
    struct Case {
        POINT p;
        bool hit;
    };
    const Case cases[] = {
        {{10, 20}, true},  {{29, 39}, true},  {{30, 20}, false}, {{10, 40}, false},
        {{9, 25}, false},  {{15, 19}, false}, {{29, 20}, true},  {{10, 39}, true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(form.HitTest(k.p) == &c, k.hit) << k.p.x << "," << k.p.y;
}

TEST_F(UxFormTest, LaterControlIsPaintedOverAndGetsTheMouse) {
    CreateForm();
    Probe a("a", {0, 0, 50, 50}, RGB(255, 0, 0));
    // Overlaps the first probe from 25 to 49 on both axes. At (30,30) both match and the one added
    // later must win, in hit testing as in painting.
    Probe b("b", {25, 25, 75, 75}, RGB(0, 0, 255));
    form.AddControl(&a);
    form.AddControl(&b);
    EXPECT_EQ(a.m_hOwner, form.GetHwnd());
    EXPECT_EQ(form.HitTest({30, 30}), &b);
    EXPECT_EQ(form.HitTest({10, 10}), &a);
    EXPECT_EQ(form.HitTest({60, 60}), &b);
    EXPECT_EQ(form.HitTest({100, 10}), nullptr);

    Canvas canvas(100, 100);
    g_log.clear();
    form.Paint(canvas.Dc());
    EXPECT_EQ(g_log, (std::vector<std::string>{"paint a", "paint b"}));
    EXPECT_EQ(canvas.At(30, 30), RGB(0, 0, 255));
    EXPECT_EQ(canvas.At(10, 10), RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(90, 90), RGB(255, 255, 255));

    ::SendMessageW(form.GetHwnd(), WM_MOUSEMOVE, 0, At(30, 30));
    EXPECT_EQ(g_log.back(), "move b 30,30");
}

TEST_F(UxFormTest, FormWithoutControls) {
    CreateForm();
    Canvas canvas(10, 10);
    ::SetPixel(canvas.Dc(), 5, 5, RGB(9, 8, 7));
    form.Paint(canvas.Dc());
    // The pixel set beforehand must survive, which shows that Paint itself draws no background.
    EXPECT_EQ(canvas.At(5, 5), RGB(9, 8, 7));

    EXPECT_EQ(form.HitTest({5, 5}), nullptr);
    EXPECT_FALSE(form.OnMouseMove(0, {5, 5}));
    EXPECT_FALSE(form.OnLButtonDown(0, {5, 5}));
    EXPECT_FALSE(form.OnLButtonUp(0, {5, 5}));
    EXPECT_TRUE(form.m_sysCommands.empty());
}

TEST_F(UxFormTest, BaseFormAnswers) {
    CUxForm plain;
    EXPECT_TRUE(plain.OnLButtonDown(0, {1, 1}));
    EXPECT_TRUE(plain.OnMouseMove(0, {1, 1}));
    EXPECT_FALSE(plain.OnLButtonUp(0, {1, 1}));
    MSG msg = {};
    // A form that does not look at messages lets each be translated and dispatched.
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_TAB;
    EXPECT_FALSE(plain.PreTranslateMessage(&msg));
    EXPECT_EQ(plain.WindowProc(nullptr, WM_PAINT, 0, 0), 0);
    EXPECT_FALSE(plain.Show(SW_SHOW));   // no window
    EXPECT_TRUE(plain.Close());           // no window: nothing to do
    EXPECT_EQ(plain.GetHwnd(), nullptr);
}

TEST_F(UxFormTest, CreateOnceWithTheProductTitle) {
    CreateForm(123, 45);
    HWND first = form.GetHwnd();
    wchar_t text[64] = {};
    ::GetWindowTextW(first, text, 64);
    EXPECT_STREQ(text, L"QuoviOrvane");
    // The mask keeps two bits, and just WS_POPUP may be set: Create leaves the window hidden until
    // Show.
    EXPECT_EQ(::GetWindowLongW(first, GWL_STYLE) & (WS_POPUP | WS_VISIBLE), static_cast<LONG>(WS_POPUP));
    RECT r = {};
    ::GetWindowRect(first, &r);
    EXPECT_EQ(r.right - r.left, 123);
    EXPECT_EQ(r.bottom - r.top, 45);
    ::SetWindowTextW(first, L"changed");
    // A second Create succeeds but does nothing. The title was changed by hand just before, so
    // finding it unchanged proves that neither the window nor its text was set again.
    EXPECT_TRUE(form.Create(kClass, L"other", ::GetModuleHandleW(nullptr)));
    EXPECT_EQ(form.GetHwnd(), first);
    ::GetWindowTextW(first, text, 64);
    EXPECT_STREQ(text, L"changed");

    TestForm broken;
    EXPECT_FALSE(broken.Create(L"NoSuchClassAnywhere", L"x", ::GetModuleHandleW(nullptr)));
    EXPECT_EQ(broken.GetHwnd(), nullptr);
}

TEST_F(UxFormTest, MouseRoutingDragAndReleaseAction) {
    CreateForm();
    // Covers the whole form. The button is added after it and so wins the hit test inside its own
    // rectangle.
    Probe background("bg", {0, 0, 200, 100}, RGB(0, 0, 0));
    Probe button("btn", {150, 10, 170, 30}, RGB(0, 255, 0));
    form.AddControl(&background);
    form.AddControl(&button);
    form.m_background = &background;
    form.m_button = &button;
    HWND w = form.GetHwnd();

    // Pressing on the background starts the system's mouse move loop, as from a caption.
    ::SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
    ASSERT_EQ(form.m_sysCommands.size(), 1u);
    EXPECT_EQ(form.m_sysCommands[0], static_cast<WPARAM>(0xF012));

    // Pressed on the background, released over the button: the button acts.
    ::SendMessageW(w, WM_LBUTTONUP, 0, At(160, 20));
    EXPECT_EQ(form.m_actions, 1);
    EXPECT_EQ(g_log.back(), "up btn 160,20");

    // Pressing on the button is forwarded, not a drag.
    ::SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, At(150, 10));
    // (150,10) is the button's first pixel, so the press goes to it and the count of system
    // commands stays at 1.
    EXPECT_EQ(g_log.back(), "down btn 150,10");
    EXPECT_EQ(form.m_sysCommands.size(), 1u);
    // Released on the background: no action.
    ::SendMessageW(w, WM_LBUTTONUP, 0, At(170, 30));
    // (170,30) is the button's right and bottom edge, which lies outside it, so the background
    // gets the release.
    EXPECT_EQ(g_log.back(), "up bg 170,30");
    EXPECT_EQ(form.m_actions, 1);
}

TEST_F(UxFormTest, ShowCentresOnTheWorkArea) {
    CreateForm(200, 100);
    ASSERT_TRUE(form.Show(SW_SHOWNORMAL));
    RECT work = {}, r = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::GetWindowRect(form.GetHwnd(), &r);
    // With a work area whose right edge is 1920, a window 200 wide belongs at (1920 - 200) / 2 =
    // 860.
    EXPECT_EQ(r.left, (work.right - 200) / 2);
    EXPECT_EQ(r.top, (work.bottom - 100) / 2);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_TRUE(::IsWindowVisible(form.GetHwnd()));
}

// A taskbar on the left and at the top: the work area starts at (60, 40). Centred
// on the work area itself: 60 + (964 - 200) / 2 and 40 + (728 - 100) / 2.
TEST_F(UxFormTest, ShowCentresOnAWorkAreaThatDoesNotStartAtZero) {
    WorkAreaForTest work({60, 40, 1024, 768});
    ASSERT_EQ(work.Taken(), "");
    CreateForm(200, 100);
    ASSERT_TRUE(form.Show(SW_SHOWNORMAL));
    RECT r = {};
    ::GetWindowRect(form.GetHwnd(), &r);
    EXPECT_EQ(r.left, 442);
    EXPECT_EQ(r.top, 354);
}

TEST_F(UxFormTest, InvalidateRepaintsBeforeReturning) {
    CreateForm(200, 100);
    Probe c("c", {10, 10, 20, 20}, RGB(1, 1, 1));
    form.AddControl(&c);
    form.Show(SW_SHOWNORMAL);
    ::UpdateWindow(form.GetHwnd());
    // Read after UpdateWindow has flushed the paint that Show left pending; otherwise that one
    // could be counted below.
    int before = form.m_paints;
    c.Invalidate();
    EXPECT_EQ(form.m_paints, before + 1);
    form.Invalidate();
    EXPECT_EQ(form.m_paints, before + 2);
}

TEST_F(UxFormTest, CloseDestroysTheWindowButKeepsTheObject) {
    CreateForm();
    // Saved first, so the old handle can still be checked after Close. TearDown then closes the
    // same form a second time, which must be harmless.
    HWND w = form.GetHwnd();
    EXPECT_TRUE(form.Close());
    EXPECT_FALSE(::IsWindow(w));
}

// A form that notes the messages it gets and its end; a message of its own closes
// its window from inside its handling, as a close button does.
class NotingForm : public CUxForm {
public:
    static constexpr UINT kCloseInside = WM_APP + 7;
    LRESULT WindowProc(HWND h, UINT m, WPARAM w, LPARAM l) override {
        if (m == WM_NCCREATE || m == WM_CREATE || m == WM_DESTROY || m == WM_NCDESTROY) m_seen.push_back(m);
        if (m == kCloseInside) {
            Close();
            // Still inside its own message: the form has not ended.
            m_endedInside = m_ended;
            m_hWndInside = GetHwnd();
            return 42;
        }
        return ::DefWindowProcW(h, m, w, l);
    }
    void OnFinalMessage() override { ++m_ended; }
    std::vector<UINT> m_seen;
    int m_ended = 0;
    int m_endedInside = -1;
    HWND m_hWndInside = reinterpret_cast<HWND>(1);
};

// Each window's messages reach its own form, from its creation to its end.
TEST_F(UxFormTest, EachWindowRoutesToItsOwnFormFromItsCreation) {
    NotingForm a, b;
    a.SetRect(0, 0, 30, 20);
    b.SetRect(5, 6, 40, 10);
    ASSERT_TRUE(a.Create(kClass, L"a", ::GetModuleHandleW(nullptr)));
    ASSERT_TRUE(b.Create(kClass, L"b", ::GetModuleHandleW(nullptr)));
    EXPECT_EQ(a.m_seen, (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    EXPECT_EQ(b.m_seen, (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    // The rectangle is the placement: left, top, right, bottom.
    RECT r = {};
    ::GetWindowRect(b.GetHwnd(), &r);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 6);
    EXPECT_EQ(r.right, 45);
    EXPECT_EQ(r.bottom, 16);
    HWND first = a.GetHwnd();
    EXPECT_EQ(::SendMessageW(first, NotingForm::kCloseInside, 0, 0), 42);
    EXPECT_EQ(a.m_seen, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(b.m_seen, (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    EXPECT_FALSE(::IsWindow(first));
    EXPECT_EQ(a.GetHwnd(), nullptr);
    EXPECT_NE(b.GetHwnd(), nullptr);
    b.Close();
    EXPECT_EQ(b.m_ended, 1);
}

// A window closed inside one of its form's own messages: the form ends once that
// message has returned, not while it still runs; a window closed from outside ends
// its form at once.
TEST_F(UxFormTest, AFormEndsAfterTheLastOfItsOwnMessagesHasReturned) {
    NotingForm inside;
    inside.SetRect(0, 0, 30, 20);
    ASSERT_TRUE(inside.Create(kClass, L"inside", ::GetModuleHandleW(nullptr)));
    ::SendMessageW(inside.GetHwnd(), NotingForm::kCloseInside, 0, 0);
    EXPECT_EQ(inside.m_endedInside, 0);
    EXPECT_EQ(inside.m_hWndInside, nullptr);  // the window is gone already
    EXPECT_EQ(inside.m_ended, 1);

    NotingForm outside;
    outside.SetRect(0, 0, 30, 20);
    ASSERT_TRUE(outside.Create(kClass, L"outside", ::GetModuleHandleW(nullptr)));
    ::DestroyWindow(outside.GetHwnd());
    EXPECT_EQ(outside.m_ended, 1);
}

// A window whose form has gone first gets the default handling, not the freed form.
TEST_F(UxFormTest, AWindowThatOutlivesItsFormGetsTheDefaultHandling) {
    HWND left = nullptr;
    {
        NotingForm gone;
        gone.SetRect(0, 0, 30, 20);
        ASSERT_TRUE(gone.Create(kClass, L"gone", ::GetModuleHandleW(nullptr)));
        left = gone.GetHwnd();
    }
    wchar_t text[32] = {};
    EXPECT_EQ(::SendMessageW(left, WM_GETTEXT, 32, reinterpret_cast<LPARAM>(text)), 11);
    EXPECT_STREQ(text, L"QuoviOrvane");
    EXPECT_EQ(::SendMessageW(left, NotingForm::kCloseInside, 0, 0), 0);
    EXPECT_TRUE(::DestroyWindow(left));
}

}  // namespace
