/*
 * Works out strings and coordinates for the game window from the arguments alone; nothing is kept
 * between calls. Page text becomes a server name or a title, while sizes and screen rectangles
 * become placements. Numbers are clamped or widened to 64 bits before the arithmetic, so extreme
 * input cannot overflow it.
 */
#include "forms/GameText.h"

#include <climits>

#include "state/StringUtil.h"

std::wstring GameServerFromLocation(const std::wstring& location, const std::wstring& current) {
    // The first "http://" or "https://", in any letter case: release hosts are https.
    std::wstring folded = location;
    // Folding replaces one character with one, so a position found in the copy also holds in
    // `location`, from which the name is cut in its own letter case.
    for (wchar_t& c : folded)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    std::wstring::size_type plain = folded.find(L"http://"), secure = folded.find(L"https://");
    // npos is the largest value of its type, so an absent scheme loses the comparison, and the
    // result is npos only when both are absent.
    std::wstring::size_type at = plain < secure ? plain : secure;
    if (at == std::wstring::npos) return current;
    std::wstring rest = location.substr(at + (at == secure ? 8 : 7));
    std::wstring::size_type dot = rest.find(L'.');
    // "S5.host/x" gives "S5"; without a dot the whole rest is returned, path included.
    return dot == std::wstring::npos ? rest : rest.substr(0, dot);
}

namespace {

// One body serves both string types: the brand is plain ASCII, so each of its characters converts
// to the same value in either.
template <class String>
String RewriteTitle(const String& title) {
    static const char kBrand[] = "quovinet";
    static const char kShown[] = "Quovi";
    const size_t brandLength = sizeof(kBrand) - 1;
    auto brandAt = [&](size_t i) {
        // Callers keep i below the title's size, so the subtraction cannot wrap, and the check
        // keeps title[i + k] in range.
        if (title.size() - i < brandLength) return false;
        for (size_t k = 0; k < brandLength; ++k)
            if (title[i + k] != static_cast<typename String::value_type>(kBrand[k])) return false;
        return true;
    };
    String out;
    size_t i = 0;
    while (i < title.size() && out.size() < kMaxTitleLength) {
        if (brandAt(i)) {
            for (const char* c = kShown; *c; ++c) out += static_cast<typename String::value_type>(*c);
            i += brandLength;
        } else {
            out += title[i++];
        }
    }
    // Decided before the resize hides it: a brand met at 255 characters makes 260, perhaps with no
    // input left. An uncut title keeps a final lone surrogate.
    bool cut = i < title.size() || out.size() > kMaxTitleLength;
    if (out.size() > kMaxTitleLength) out.resize(kMaxTitleLength);
    // A high surrogate whose partner was cut off goes with it.
    if (cut && sizeof(typename String::value_type) == 2 && !out.empty() && out.back() >= 0xD800 &&
        out.back() <= 0xDBFF) {
        out.pop_back();
    }
    return out;
}

int Clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

}  // namespace

std::wstring GameTitle(const std::wstring& pageTitle) { return RewriteTitle(pageTitle); }

std::u16string GameTitle(const std::u16string& pageTitle) { return RewriteTitle(pageTitle); }

TitleBarPlacement PlaceTitleBar(int clientWidth, const TitleBarSize (&bitmaps)[TB_TITLE]) {
    TitleBarSize size[TB_TITLE];
    for (int p = 0; p < TB_TITLE; ++p)
        size[p] = {Clamp(bitmaps[p].cx, 0, kMaxBitmapSize), Clamp(bitmaps[p].cy, 0, kMaxBitmapSize)};
    // Only subtractions of clamped sizes follow: a width down to 0 cannot overflow.
    const int width = clientWidth < 0 ? 0 : clientWidth;
    TitleBarPlacement l = {};
    l.parts[TB_BACKGROUND] = {0, 0, width, size[TB_BACKGROUND].cy};
    // Right to left, with the gap before each following button.
    static const struct {
        TitleBarPart part;
        int gapAfter;
    } kButtons[] = {{TB_CLOSE, 1},    {TB_MAXIMIZE, 1}, {TB_MINIMIZE, 20}, {TB_MENU, 5},
                    {TB_FORUM, 5},    {TB_OFFICIAL, 5}, {TB_PAY, 5},       {TB_SERVICE, 0}};
    int right = width - 5;
    for (const auto& b : kButtons) {
        const TitleBarSize& s = size[b.part];
        // With a width of 800 and buttons 20 wide, close spans 775 to 795, maximise 754 to 774 and
        // minimise 733 to 753; the gap of 20 then puts the menu's right edge at 713.
        l.parts[b.part] = {right - s.cx, 3, right, 3 + s.cy};
        right = right - s.cx - b.gapAfter;
    }
    const TitleBarSize& logo = size[TB_LOGO];
    // These are edges, not sizes: a 100 by 30 logo ends at 98 and 28, and the title then spans 108
    // to 408, whatever the client width.
    l.parts[TB_LOGO] = {5, 1, logo.cx - 2, logo.cy - 2};
    int logoRight = l.parts[TB_LOGO].right;
    l.parts[TB_TITLE] = {logoRight + 10, 6, logoRight + 310, 26};
    return l;
}

namespace {

int ClampToInt(long long v) { return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v); }

}  // namespace

GameWindowPlace PlaceGameWindow(const ScreenRect& monitor, const ScreenRect& work, bool maximised, int width,
                                int height) {
    // In 64 bits: any two ints subtract without overflow.
    const long long areaX = monitor.left, areaY = monitor.top;
    const long long areaW = static_cast<long long>(work.right) - areaX;
    const long long areaH = static_cast<long long>(work.bottom) - areaY;
    if (maximised) return {ClampToInt(areaX), ClampToInt(areaY), ClampToInt(areaW), ClampToInt(areaH)};
    // An area 1920 wide from 0 puts a window of 1000 at 460; one of 2000 starts at -40,
    // overhanging both sides equally.
    return {ClampToInt(areaX + (areaW - width) / 2), ClampToInt(areaY + (areaH - height) / 2), width, height};
}
