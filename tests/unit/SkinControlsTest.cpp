// Image and label controls painting into real device contexts.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "Canvas.h"
#include "support/Process.h"
#include "res/resource.h"
#include "skin/UxImage.h"
#include "skin/UxLabel.h"
#include "skin/UxProgressBar.h"

namespace {

// The bitmap is enlarged ten times in both directions, so its key-coloured half covers x 0 to 49
// of the target and the red half x 50 to 99.
TEST(UxImage, TransparentImagesStretchAndSkipTheColourKey) {
    // A 10 by 4 bitmap: red, with a key-coloured left half.
    Canvas source(10, 4, RGB(200, 0, 0));
    RECT left = {0, 0, 5, 4};
    HBRUSH key = ::CreateSolidBrush(kSkinColorKey);
    ::FillRect(source.Dc(), &left, key);
    ::DeleteObject(key);
    // Taken out of the canvas because a bitmap can be selected into only one device context at a
    // time. The test now owns it and deletes it after the last paint.
    HBITMAP bitmap = source.Detach();

    CUxImage image;
    image.SetBitmap(bitmap);
    EXPECT_EQ(image.GetWidth(), 10);
    EXPECT_EQ(image.GetHeight(), 4);
    image.m_bTransparent = true;
    image.SetRect({0, 0, 100, 40});
    Canvas target(120, 60, RGB(0, 0, 255));
    image.Paint(target.Dc());
    EXPECT_EQ(target.At(80, 20), RGB(200, 0, 0));   // stretched over the whole rectangle
    EXPECT_EQ(target.At(99, 39), RGB(200, 0, 0));
    EXPECT_EQ(target.At(20, 20), RGB(0, 0, 255));   // key colour: not drawn
    EXPECT_EQ(target.At(110, 50), RGB(0, 0, 255));  // outside the rectangle
    ::DeleteObject(bitmap);
}

TEST(UxImage, OpaqueImagesCopyUnscaledToTheOrigin) {
    Canvas source(10, 4, RGB(0, 200, 0));
    HBITMAP bitmap = source.Detach();
    CUxImage image;
    image.SetBitmap(bitmap);
    image.SetRect({50, 50, 100, 100});  // ignored by an opaque image
    Canvas target(60, 60, RGB(0, 0, 255));
    image.Paint(target.Dc());
    // (9, 3) is the last pixel of the 10 by 4 bitmap and (10, 3) the first one beside it. (55, 55)
    // lies inside the rectangle set above and stays blue.
    EXPECT_EQ(target.At(9, 3), RGB(0, 200, 0));
    EXPECT_EQ(target.At(10, 3), RGB(0, 0, 255));
    EXPECT_EQ(target.At(55, 55), RGB(0, 0, 255));
    ::DeleteObject(bitmap);
}

// The artwork as the system loads its BMP file, painted unpacked.
HBITMAP LoadArtwork() {
    // Looked up from the program's own folder, so the test does not depend on the current
    // directory. The result is null if the file cannot be loaded, and the caller deletes the
    // bitmap.
    std::wstring path = testing_support::ProgramFolder() + L"\\fixtures\\login_background.bmp";
    return static_cast<HBITMAP>(::LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
}

// Counts the pixels of r that differ between the two canvases. As usual for a RECT, the right and
// bottom edges are not included.
int Differing(const Canvas& a, const Canvas& b, RECT r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += a.At(x, y) != b.At(x, y);
    return n;
}

// The packed resource paints every pixel as the artwork's own bitmap does; a
// resource that is not there draws nothing.
TEST(UxImage, PackedResourcePaintsAsTheArtworksBitmap) {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    CUxImage fromResource;
    ASSERT_TRUE(fromResource.SetPackedResource(instance, IDB_LOGIN_BACKGROUND));
    EXPECT_EQ(fromResource.GetWidth(), 1024);
    EXPECT_EQ(fromResource.GetHeight(), 651);
    HBITMAP bitmap = LoadArtwork();
    ASSERT_TRUE(bitmap);
    CUxImage fromBitmap;
    fromBitmap.SetBitmap(bitmap);
    // Both canvases are a little larger than the 1024 by 651 artwork, so that painting past its
    // edges would show as well.
    Canvas a(1030, 660, RGB(0, 0, 255)), b(1030, 660, RGB(0, 0, 255));
    fromResource.Paint(a.Dc());
    fromBitmap.Paint(b.Dc());
    EXPECT_EQ(Differing(a, b, {0, 0, 1030, 660}), 0);
    EXPECT_EQ(a.At(1027, 655), RGB(0, 0, 255));  // outside the artwork
    // The corner of the artwork has the key colour; an opaque image copies it like any other
    // colour and does not skip it.
    EXPECT_EQ(a.At(0, 0), kSkinColorKey);
    ::DeleteObject(bitmap);

    CUxImage missing;
    EXPECT_FALSE(missing.SetPackedResource(instance, 9999));
    EXPECT_FALSE(missing.SetPackedResource(instance, IDB_LOGIN_CLOSE));  // a bitmap, not packed data
    Canvas c(10, 10, RGB(1, 2, 3));
    missing.Paint(c.Dc());
    // All 100 pixels keep the background: after a failed load the paint does nothing.
    EXPECT_EQ(c.Count(RGB(1, 2, 3), {0, 0, 10, 10}), 100);
}

// A paint of part of the window (a label's repaint, say) unpacks only the rows it
// needs, and puts each where it belongs.
TEST(UxImage, PackedResourcePaintsOnlyInsideTheClip) {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    CUxImage image;
    ASSERT_TRUE(image.SetPackedResource(instance, IDB_LOGIN_BACKGROUND));
    HBITMAP bitmap = LoadArtwork();
    ASSERT_TRUE(bitmap);
    CUxImage reference;
    reference.SetBitmap(bitmap);
    // One unclipped paint of the plain bitmap supplies the expected pixels for every clip below.
    Canvas whole(1024, 651, RGB(0, 0, 255));
    reference.Paint(whole.Dc());
    // Bands that start and end inside the unpacking's bands, and one at the bottom.
    const RECT clips[] = {{100, 141, 980, 170}, {300, 330, 340, 347}, {0, 640, 1024, 651}, {5, 0, 6, 651}};
    for (const RECT& clip : clips) {
        // A new canvas for each clip, or the pixels painted for an earlier one would be counted
        // again.
        Canvas part(1024, 651, RGB(0, 0, 255));
        ::IntersectClipRect(part.Dc(), clip.left, clip.top, clip.right, clip.bottom);
        image.Paint(part.Dc());
        ::SelectClipRgn(part.Dc(), nullptr);
        EXPECT_EQ(Differing(part, whole, clip), 0) << clip.top;
        const int area = (clip.right - clip.left) * (clip.bottom - clip.top);
        // Everything outside the clip must still be blue. The first clip is 880 by 29, or 25520
        // pixels, which leaves 641104 of 666624. The sum works only because no artwork pixel
        // inside the clips is pure blue.
        EXPECT_EQ(part.Count(RGB(0, 0, 255), {0, 0, 1024, 651}), 1024 * 651 - area) << clip.top;
    }
    ::DeleteObject(bitmap);
}

TEST(UxImage, WithoutABitmapItDrawsNothing) {
    CUxImage image;
    image.SetBitmap(nullptr);
    // A null bitmap is accepted and measures zero; the paint below then has to cope with a
    // non-empty rectangle and nothing to stretch into it.
    EXPECT_EQ(image.GetWidth(), 0);
    image.m_bTransparent = true;
    image.SetRect({0, 0, 10, 10});
    Canvas target(10, 10, RGB(1, 2, 3));
    image.Paint(target.Dc());
    EXPECT_EQ(target.Count(RGB(1, 2, 3), {0, 0, 10, 10}), 100);
}

TEST(UxLabel, FontIsBuiltLazilyAndAdoptedFontsReplaced) {
    CUxLabel label;
    EXPECT_EQ(label.m_nFontHeight, 20);
    EXPECT_EQ(label.m_strFaceName, L"微软雅黑");
    EXPECT_EQ(label.m_crTextColor, RGB(255, 255, 255));
    label.SetRect({0, 0, 200, 40});
    Canvas target(200, 40, RGB(0, 0, 0));
    label.Paint(target.Dc());
    EXPECT_EQ(label.m_hFont.Get(), nullptr);  // no setter yet: the context's font

    label.SetText(L"Quovi", false);
    // A setter only marks the font as stale. The next Paint builds it and clears the mark, so
    // several changes in a row cost one font.
    EXPECT_TRUE(label.m_bFontStale);
    label.Paint(target.Dc());
    EXPECT_NE(label.m_hFont.Get(), nullptr);
    EXPECT_FALSE(label.m_bFontStale);
    // A loose lower limit, because the exact number of pure white pixels depends on the font and
    // its smoothing.
    EXPECT_GT(target.Count(RGB(255, 255, 255), {0, 0, 200, 40}), 20);

    HFONT adopted = ::CreateFontW(12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L"Tahoma");
    // The label takes over the font, so the test must not delete it. The next setter, even one for
    // the colour, makes the following Paint build its own font and delete this one.
    label.SetFont(adopted);
    EXPECT_EQ(label.m_hFont.Get(), adopted);
    label.SetTextColor(RGB(255, 255, 0), false);
    label.Paint(target.Dc());
    EXPECT_NE(label.m_hFont.Get(), adopted);
    // GetObjectType returns 0 for a handle that is no longer a valid object.
    EXPECT_EQ(::GetObjectType(adopted), 0u);  // deleted
}

TEST(UxLabel, TextIsCutAtTheRectangle) {
    CUxLabel label;
    label.SetRect({10, 10, 60, 30});
    // Both lines are far wider than the 50 pixels available, and two lines at height 16 do not fit
    // into 20, so the text would run out to the right and below.
    label.SetText(std::wstring(200, L'W') + L"\n" + std::wstring(200, L'W'), false);
    label.SetFontHeight(16, false);
    Canvas target(200, 100, RGB(0, 0, 0));
    label.Paint(target.Dc());
    EXPECT_GT(target.Count(RGB(255, 255, 255), {10, 10, 60, 30}), 10);
    EXPECT_EQ(target.Count(RGB(255, 255, 255), {60, 0, 200, 100}), 0);
    EXPECT_EQ(target.Count(RGB(255, 255, 255), {0, 30, 200, 100}), 0);
}

int g_paints = 0;
// BeginPaint and EndPaint are needed although nothing is drawn: they validate the window, and
// without them the system would keep asking for the same paint.
LRESULT CALLBACK CountPaints(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT) {
        ++g_paints;
        PAINTSTRUCT ps;
        ::BeginPaint(h, &ps);
        ::EndPaint(h, &ps);
        return 0;
    }
    return ::DefWindowProcW(h, m, w, l);
}

TEST(UxLabel, SettersRedrawOnlyWhenAsked) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = CountPaints;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LabelOwner";
    ::RegisterClassW(&wc);
    // The window has to be visible, since a hidden one gets no paint messages and the counter
    // would never move.
    HWND owner = ::CreateWindowW(L"LabelOwner", L"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 50, nullptr, nullptr,
                                 wc.hInstance, nullptr);
    ASSERT_TRUE(owner);
    ::UpdateWindow(owner);
    CUxLabel label;
    label.SetOwner(owner);
    label.SetRect({0, 0, 50, 20});
    // Taken after the window's first paint has been forced, so that paint is not counted against
    // the setters.
    int before = g_paints;
    label.SetText(L"a", false);
    label.SetFontHeight(10, false);
    label.SetFaceName(L"Tahoma", false);
    label.SetUnderline(true, false);
    label.SetTextColor(RGB(1, 1, 1), false);
    EXPECT_EQ(g_paints, before);
    EXPECT_EQ(label.m_nUnderline, 1);
    label.SetText(L"b", true);
    // The test pumps no messages, so the count can only have risen inside the setter: the redraw
    // is done before it returns.
    EXPECT_EQ(g_paints, before + 1);
    label.SetTextColor(RGB(2, 2, 2), true);
    EXPECT_EQ(g_paints, before + 2);
    ::DestroyWindow(owner);
}


// The bar fills its inner area (inside a one-pixel frame) from the left by the
// percent, held to 0..100; hidden, it draws nothing.
TEST(UxProgressBar, FillsByThePercentInsideItsFrame) {
    // Four distinct colours, so that every counted pixel belongs to exactly one part of the
    // picture.
    const COLORREF paper = RGB(1, 2, 3), frame = RGB(10, 20, 30), track = RGB(40, 50, 60), fill = RGB(200, 180, 90);
    struct Case {
        int percent;
        int filledColumns;  // of the 100 inner columns
    } cases[] = {{0, 0}, {37, 37}, {100, 100}, {150, 100}, {-5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        CUxProgressBar bar;
        bar.m_crFrame = frame;
        bar.m_crTrack = track;
        bar.m_crFill = fill;
        // The bar is 102 by 12 pixels, which leaves 100 by 10 inside the frame and makes one
        // column stand for one percent.
        bar.SetRect({10, 5, 112, 17});  // inner: x 11..110, y 6..15
        bar.SetPercent(c.percent, false);
        Canvas target(130, 30, paper);
        bar.Paint(target.Dc());
        // At 37 percent this is 370 filled pixels and 630 of track. 150 is held to 100 and -5 to
        // 0, so neither spills over the frame.
        EXPECT_EQ(target.Count(fill, {11, 6, 111, 16}), c.filledColumns * 10);
        EXPECT_EQ(target.Count(track, {11, 6, 111, 16}), (100 - c.filledColumns) * 10);
        // 1224 pixels for the whole bar less 1000 inside leave 224 for a frame one pixel wide.
        EXPECT_EQ(target.Count(frame, {10, 5, 112, 17}), 102 * 12 - 100 * 10);
        EXPECT_EQ(target.Count(paper, {0, 0, 130, 30}), 130 * 30 - 102 * 12);
    }
    CUxProgressBar hidden;
    hidden.SetRect({10, 5, 112, 17});
    // Half full, so that a bar drawn in spite of being hidden would show in the count.
    hidden.SetPercent(50, false);
    hidden.SetVisible(false, false);
    Canvas target(130, 30, paper);
    hidden.Paint(target.Dc());
    EXPECT_EQ(target.Count(paper, {0, 0, 130, 30}), 130 * 30);
}

}  // namespace
