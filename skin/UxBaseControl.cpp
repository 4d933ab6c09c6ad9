/*
 * Provides the neutral defaults of a skin control: the mouse handlers set the cursor and report
 * the event as not handled, and painting draws nothing until a derived class overrides it.
 */
#include "skin/UxBaseControl.h"

// A system cursor is shared, so the destructor does not destroy it.
CUxBaseControl::CUxBaseControl() : m_rect{0, 0, 0, 0}, m_hOwner(nullptr), m_hCursor(::LoadCursorW(nullptr, IDC_ARROW)) {}

CUxBaseControl::~CUxBaseControl() = default;

bool CUxBaseControl::OnLButtonDown(WPARAM, POINT) {
    ::SetCursor(m_hCursor);
    return false;
}

bool CUxBaseControl::OnLButtonUp(WPARAM, POINT) {
    ::SetCursor(m_hCursor);
    return false;
}

bool CUxBaseControl::OnMouseMove(WPARAM, POINT) {
    ::SetCursor(m_hCursor);
    return false;
}

void CUxBaseControl::Paint(HDC) {}

void CUxBaseControl::SetRect(const RECT& rect) { m_rect = rect; }

RECT CUxBaseControl::GetRect() const { return m_rect; }

void CUxBaseControl::SetOwner(HWND owner) { m_hOwner = owner; }

void CUxBaseControl::Invalidate() {
    ::RedrawWindow(m_hOwner, &m_rect, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}
