#include "forms/GameText.h"

#include "state/StringUtil.h"

std::wstring GameServerFromLocation(const std::wstring& location, const std::wstring& current) {
    const std::wstring scheme = L"http://";
    std::wstring::size_type at = location.find(scheme);
    if (at == std::wstring::npos) return current;
    std::wstring rest = location.substr(at + scheme.size());
    std::wstring::size_type dot = rest.find(L'.');
    return dot == std::wstring::npos ? rest : rest.substr(0, dot);
}

std::wstring GameTitle(const std::wstring& pageTitle) { return ReplaceAll(pageTitle, L"quovinet", L"Quovi"); }

TitleBarLayout ComputeTitleBarLayout(int width, const SIZE (&bitmaps)[TB_TITLE]) {
    TitleBarLayout l = {};
    l.parts[TB_BACKGROUND] = {0, 0, width, bitmaps[TB_BACKGROUND].cy};
    // Right to left, with the gap before each following button.
    static const struct {
        TitleBarPart part;
        int gapAfter;
    } kButtons[] = {{TB_CLOSE, 1},    {TB_MAXIMIZE, 1}, {TB_MINIMIZE, 20}, {TB_MENU, 5},
                    {TB_FORUM, 5},    {TB_OFFICIAL, 5}, {TB_PAY, 5},       {TB_SERVICE, 0}};
    int right = width - 5;
    for (const auto& b : kButtons) {
        const SIZE& s = bitmaps[b.part];
        l.parts[b.part] = {right - s.cx, 3, right, 3 + s.cy};
        right = right - s.cx - b.gapAfter;
    }
    const SIZE& logo = bitmaps[TB_LOGO];
    l.parts[TB_LOGO] = {5, 1, logo.cx - 2, logo.cy - 2};
    int logoRight = l.parts[TB_LOGO].right;
    l.parts[TB_TITLE] = {logoRight + 10, 6, logoRight + 310, 26};
    return l;
}
