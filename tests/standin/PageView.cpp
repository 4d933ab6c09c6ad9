// The control's view window: what a person sees of the page and does to it, and
// the WM_COPYDATA codes through which a test acts as that person.
#include <cstdio>
#include <string>

#include <shobjidl.h>

#include "Addresses.h"
#include "ControlSite.h"
#include "PageModel.h"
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
    case kStandInClick: Click(text); return 1;
    case kStandInStop: m_browser.Stop(); return 1;
    case kStandInContextMenu: ProbeContextMenu(); return 1;
    case kStandInOpenInNewWindow:
        Note("contextmenu open " + Utf8(text));
        // The handler's S_OK means it took the menu: nothing to choose from.
        if (ProbeContextMenu() != S_OK) OpenNewWindow(text, NWMF_USERINITED | NWMF_FIRST);
        return 1;
    case kStandInExternal: ProbeExternal(); return 1;
    default: return 0;
    }
}

void CControlSite::Click(const std::wstring& url) {
    Note("click " + Utf8(url));
    m_scriptHops = 0;
    if (m_doc && m_doc->OpensNewWindow(url)) {
        OpenNewWindow(url, NWMF_USERINITED | NWMF_FIRST);
        return;
    }
    if (!Begin(url) || SchemeOf(url) != L"javascript") return;
    const std::wstring code = AfterScheme(url);
    RunScript(ScriptOpens(code), ScriptCloses(code), true);
}

// As IE asks before it opens a window: each event in turn, until one that nobody
// cancelled opens the window outside the host. A window the host gives takes it.
void CControlSite::OpenNewWindow(const std::wstring& url, LONG flags) {
    Note("newwindow " + Hex(static_cast<unsigned long>(flags)) + " " + Utf8(url));
    static const int kOrders[4][2] = {{2, 3}, {3, 2}, {3, 0}, {2, 0}};
    const int* order = kOrders[g_newWindowOrder >= 0 && g_newWindowOrder < 4 ? g_newWindowOrder : 0];
    Ref<CControlSite> keep = Ref<CControlSite>::Share(this);
    for (int i = 0; i < 2 && order[i]; ++i) {
        IDispatch* given = nullptr;
        bool cancelled = order[i] == 2 ? m_point->FireNewWindow2(&given)
                                       : m_point->FireNewWindow3(&given, flags, m_url, url);
        const std::string which = order[i] == 2 ? "newwindow2 " : "newwindow3 ";
        if (given) {
            Note(which + "given " + Utf8(url));
            given->Release();
            return;
        }
        if (!cancelled) {
            Note("window opened " + Utf8(url));
            return;
        }
        Note(which + "cancelled");
    }
}

void CControlSite::CloseByPage() {
    if (m_point->FireWindowClosing()) {
        Note("windowclosing cancelled");
        return;
    }
    Note("closed by page");
    if (m_viewWnd) ::ShowWindow(m_viewWnd, SW_HIDE);
}

void CControlSite::RunScript(const std::vector<std::wstring>& opens, bool closes, bool byPerson) {
    Ref<CControlSite> keep = Ref<CControlSite>::Share(this);
    for (const std::wstring& target : opens)
        OpenNewWindow(Resolve(m_url, target), byPerson ? NWMF_USERINITED | NWMF_FIRST : NWMF_FIRST);
    if (closes) CloseByPage();
}

// A person's click on a painted link follows it, as a click in IE would.
void CControlSite::OnViewClick(LPARAM lParam) {
    POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    for (const auto& link : m_linkRects) {
        if (!::PtInRect(&link.first, pt)) continue;
        Ref<CControlSite> keep = Ref<CControlSite>::Share(this);
        std::wstring url = link.second;
        Click(url);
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
