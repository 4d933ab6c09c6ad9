// The control's view window: what a person sees of the page and does to it, and
// the WM_COPYDATA codes through which a test acts as that person.
#include <cstdio>
#include <string>

#include "ControlSite.h"
#include "StandIn.h"

namespace standin {

LRESULT CControlSite::OnCopyData(const COPYDATASTRUCT* cds) {
    if (!cds) return 0;
    std::wstring text;
    if (cds->lpData && cds->cbData >= sizeof(wchar_t))
        text.assign(static_cast<const wchar_t*>(cds->lpData), cds->cbData / sizeof(wchar_t));
    while (!text.empty() && text.back() == 0) text.pop_back();
    Ref<CControlSite> keep = Ref<CControlSite>::Share(this);
    switch (cds->dwData) {
    case kStandInClick: Note("click " + Utf8(text)); m_scriptHops = 0; Begin(text); return 1;
    case kStandInStop: m_browser.Stop(); return 1;
    case kStandInContextMenu: ProbeContextMenu(); return 1;
    case kStandInExternal: ProbeExternal(); return 1;
    default: return 0;
    }
}

// A person's click on a painted link follows it, as a click in IE would.
void CControlSite::OnViewClick(LPARAM lParam) {
    POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    for (const auto& link : m_linkRects) {
        if (!::PtInRect(&link.first, pt)) continue;
        Ref<CControlSite> keep = Ref<CControlSite>::Share(this);
        std::wstring url = link.second;
        Note("click " + Utf8(url));
        Begin(url);
        return;
    }
}

void CControlSite::SetViewCursor() {
    POINT pt;
    ::GetCursorPos(&pt);
    ::ScreenToClient(m_viewWnd, &pt);
    bool onLink = false;
    for (const auto& link : m_linkRects) onLink = onLink || ::PtInRect(&link.first, pt);
    ::SetCursor(::LoadCursorW(nullptr, onLink ? IDC_HAND : IDC_ARROW));
}

void CControlSite::Paint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_viewWnd, &ps);
    RECT rc;
    ::GetClientRect(m_viewWnd, &rc);
    ::FillRect(dc, &rc, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    InflateRect(&rc, -8, -8);
    int bottom = DrawPage(dc, rc);
    std::vector<std::pair<RECT, std::wstring>> before;
    before.swap(m_linkRects);
    if (m_doc) DrawLinks(dc, rc, bottom + 8);
    NoteMovedLinks(before);
    ::SelectObject(dc, old);
    ::EndPaint(m_viewWnd, &ps);
}

// The page's title, address and inputs; returns where the text ends.
int CControlSite::DrawPage(HDC dc, const RECT& rc) {
    std::wstring text = L"[stand-in page] " + (m_doc ? m_doc->Title() : std::wstring()) + L"\n" + m_url;
    if (m_doc) text += L"\n" + std::to_wstring(m_doc->Inputs()) + L" input(s)";
    RECT measured = rc, area = rc;
    const UINT format = DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX;
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, format | DT_CALCRECT);
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, format);
    return measured.bottom;
}

// The page's links, one a line, blue: a person can click them.
void CControlSite::DrawLinks(HDC dc, const RECT& rc, int y) {
    ::SetTextColor(dc, RGB(0, 0, 204));
    const UINT format = DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX;
    for (const auto& link : m_doc->Links()) {
        std::wstring line = L"> " + link.second + L"  (" + link.first.substr(0, link.first.find(L'?')) + L")";
        RECT r = {rc.left, y, rc.right, y};
        ::DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &r, format | DT_CALCRECT);
        ::DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &r, format);
        m_linkRects.emplace_back(r, link.first);
        y = r.bottom + 4;
    }
}

// Journals each link that is new or has moved since the last paint.
void CControlSite::NoteMovedLinks(const std::vector<std::pair<RECT, std::wstring>>& before) {
    for (size_t i = 0; i < m_linkRects.size(); ++i) {
        const RECT& r = m_linkRects[i].first;
        if (i < before.size() && ::EqualRect(&r, &before[i].first) && before[i].second == m_linkRects[i].second)
            continue;
        char where[64];
        std::snprintf(where, sizeof(where), " at %ld,%ld,%ld,%ld", r.left, r.top, r.right, r.bottom);
        Note("link " + Utf8(m_linkRects[i].second) + where);
    }
}

}  // namespace standin
