/*
 * Pumps a thread's messages through a list of filters and keeps a map from thread id to loop. Run
 * takes one message at a time, offers it to the filters, and translates and dispatches it only if
 * none of them took it. The map is guarded by the module's lock, the filter list by none. Both
 * hold plain pointers and delete nothing, so filters and loops must outlive their entries.
 */
#include "win/MessageLoop.h"

#include <algorithm>

#include "win/Lock.h"

namespace win {

bool CMessageLoop::AddMessageFilter(CMessageFilter* pFilter) {
    if (!pFilter) return false;
    m_filters.push_back(pFilter);
    return true;
}

bool CMessageLoop::RemoveMessageFilter(CMessageFilter* pFilter) {
    auto it = std::find(m_filters.begin(), m_filters.end(), pFilter);
    if (it == m_filters.end()) return false;
    // Only the first match goes: a filter added twice stays in the list once.
    m_filters.erase(it);
    return true;
}

BOOL CMessageLoop::PreTranslateMessage(MSG* pMsg) {
    // Last added is asked first, as the class library does.
    for (auto it = m_filters.rbegin(); it != m_filters.rend(); ++it) {
        if ((*it)->PreTranslateMessage(pMsg)) return TRUE;
    }
    return FALSE;
}

int CMessageLoop::Run() {
    MSG msg = {};
    for (;;) {
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1) continue;  // only bad arguments fail; there are none here
        if (!got) break;          // WM_QUIT
        if (!PreTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    return static_cast<int>(msg.wParam);
}

HRESULT CAppModule::Init(HINSTANCE) {
    m_dwMainThreadId = ::GetCurrentThreadId();
    return S_OK;
}

void CAppModule::Term() {
    ScopedLock lock(m_lock);
    m_loops.clear();
}

bool CAppModule::AddMessageLoop(CMessageLoop* pLoop) {
    if (!pLoop) return false;
    ScopedLock lock(m_lock);
    // A second loop on the same thread is refused and the first stays registered.
    return m_loops.emplace(::GetCurrentThreadId(), pLoop).second;
}

bool CAppModule::RemoveMessageLoop() {
    ScopedLock lock(m_lock);
    return m_loops.erase(::GetCurrentThreadId()) != 0;
}

CMessageLoop* CAppModule::GetMessageLoop(DWORD dwThreadId) {
    ScopedLock lock(m_lock);
    auto it = m_loops.find(dwThreadId);
    return it == m_loops.end() ? nullptr : it->second;
}

}  // namespace win
