// The exception that carries a failed HRESULT out of an operation that has no
// other way to report it (an out-of-memory string, say).
#pragma once

#include <windows.h>

#include <exception>

namespace win {

class ComError : public std::exception {
public:
    explicit ComError(HRESULT hr) : m_hr(hr) {}
    HRESULT Error() const { return m_hr; }
    const char* what() const noexcept override { return "COM error"; }

private:
    HRESULT m_hr;
};

}  // namespace win
