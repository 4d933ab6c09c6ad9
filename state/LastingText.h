// A text filled on first use and then kept. Made with new and never destroyed: the
// download workers may read it until the global module stops them at exit, and a
// function-local static filled after the module was built is gone by then.
#pragma once

#include <windows.h>

#include <string>

#include "win/Lock.h"

class CLastingText {
public:
    CLastingText() = default;
    CLastingText(const CLastingText&) = delete;
    CLastingText& operator=(const CLastingText&) = delete;

    // The kept text; while it is empty, `fill` is asked again. Any thread may ask.
    template <class Fill>
    std::wstring Get(Fill fill) {
        win::ScopedLock lock(m_lock);
        if (m_text.empty()) m_text = fill();
        return m_text;
    }

private:
    win::CriticalSection m_lock;
    std::wstring m_text;
};
