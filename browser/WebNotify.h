// Numbered notifications from a browser view to the window that owns it: the owner
// registers a member function, the view fires codes that reach every registered
// handler in turn.
#pragma once

#include <cstdint>
#include <vector>

// The codes the browser view fires.
enum : unsigned {
    WN_DOCUMENT_COMPLETE = 0,
    WN_NAVIGATE_ERROR = 1,
    WN_GET_EXTERNAL = 2,
    WN_BEFORE_NAVIGATE = 7,
    WN_FIRST_NAVIGATE_COMPLETE = 8,
    WN_TITLE_CHANGE = 9,
    // A new window the player asked for, to open outside the launcher: lParam is the
    // address (const wchar_t*), already let through by the navigation policy.
    WN_OPEN_OUTSIDE = 10,
    // The page asked to close its window (window.close()); the control was told not
    // to. lParam is the view.
    WN_WINDOW_CLOSING = 11,
};

// wParam and lParam carry pointers for some codes, so they are pointer-sized.
using NotifyWParam = std::uintptr_t;
using NotifyLParam = std::intptr_t;

class ICWebNotifyEventHandler {
public:
    virtual void Notify(unsigned code, NotifyWParam wParam, NotifyLParam lParam) = 0;
    virtual ~ICWebNotifyEventHandler() = default;
};

// Calls a member function of its owner, which it does not own.
template <class T, class PFN>
class CCWebNotifyEventHandler : public ICWebNotifyEventHandler {
public:
    CCWebNotifyEventHandler(T* owner, PFN member) : m_pOwner(owner), m_pfn(member) {}
    void Notify(unsigned code, NotifyWParam wParam, NotifyLParam lParam) override {
        (m_pOwner->*m_pfn)(code, wParam, lParam);
    }

private:
    T* m_pOwner;
    PFN m_pfn;
};

// A multicast event that owns its handlers.
template <template <class, class> class MemberHandler, class I>
class CFEvent {
public:
    CFEvent() = default;
    CFEvent(const CFEvent&) = delete;
    CFEvent& operator=(const CFEvent&) = delete;
    virtual ~CFEvent() {
        for (I* h : m_handlers) delete h;
        m_handlers.clear();
    }

    template <class T>
    void Add(T* owner, void (T::*member)(unsigned, NotifyWParam, NotifyLParam)) {
        m_handlers.push_back(new MemberHandler<T, void (T::*)(unsigned, NotifyWParam, NotifyLParam)>(owner, member));
    }

    // Calls every handler in registration order; returns when the last has returned.
    void Fire(unsigned code, NotifyWParam wParam, NotifyLParam lParam) {
        for (size_t i = 0; i < m_handlers.size(); ++i)
            if (m_handlers[i]) m_handlers[i]->Notify(code, wParam, lParam);
    }

protected:
    std::vector<I*> m_handlers;
};

class CWebNotify : public CFEvent<CCWebNotifyEventHandler, ICWebNotifyEventHandler> {
public:
    ~CWebNotify() override = default;
};
