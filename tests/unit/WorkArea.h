// The primary monitor's work area set for one test and put back after it. This
// Wine keeps SPI_SETWORKAREA for SPI_GETWORKAREA in this process only; the
// monitor's own rcWork stays the display's.
#pragma once

#include <windows.h>

#include <string>

class WorkAreaForTest {
public:
    explicit WorkAreaForTest(RECT work) {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &m_saved, 0);
        ::SystemParametersInfoW(SPI_SETWORKAREA, 0, &work, 0);
        m_wanted = work;
    }
    ~WorkAreaForTest() { ::SystemParametersInfoW(SPI_SETWORKAREA, 0, &m_saved, 0); }
    WorkAreaForTest(const WorkAreaForTest&) = delete;
    WorkAreaForTest& operator=(const WorkAreaForTest&) = delete;

    // SPI_GETWORKAREA gives the area set: empty, or what it gave.
    std::string Taken() const {
        RECT now = {};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &now, 0);
        if (::EqualRect(&now, &m_wanted)) return "";
        return "SPI_GETWORKAREA " + Text(now);
    }

private:
    static std::string Text(const RECT& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    }
    RECT m_saved = {};
    RECT m_wanted = {};
};
