// Our own stand-in for the class library's message loop: a filter interface, a
// loop that offers every message to its filters before translating it, and the
// application object that keeps one running loop per thread.
#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "win/Lock.h"

namespace win {

class CMessageFilter {
public:
    // TRUE when the message was consumed and must not be translated or dispatched.
    virtual BOOL PreTranslateMessage(MSG* pMsg) = 0;

protected:
    ~CMessageFilter() = default;
};

class CMessageLoop {
public:
    bool AddMessageFilter(CMessageFilter* pFilter);
    bool RemoveMessageFilter(CMessageFilter* pFilter);

    // Runs until WM_QUIT and returns its wParam.
    int Run();

    // TRUE when a filter consumed the message.
    BOOL PreTranslateMessage(MSG* pMsg);

private:
    std::vector<CMessageFilter*> m_filters;
};

class CAppModule {
public:
    CAppModule() = default;
    CAppModule(const CAppModule&) = delete;
    CAppModule& operator=(const CAppModule&) = delete;

    HRESULT Init(HINSTANCE hInstance);
    void Term();

    DWORD GetMainThreadId() const { return m_dwMainThreadId; }

    // The registry of running loops, one per thread, under the module's lock.
    bool AddMessageLoop(CMessageLoop* pLoop);
    bool RemoveMessageLoop();
    CMessageLoop* GetMessageLoop(DWORD dwThreadId = ::GetCurrentThreadId());

private:
    CriticalSection m_lock;
    DWORD m_dwMainThreadId = 0;
    std::map<DWORD, CMessageLoop*> m_loops;
};

}  // namespace win
