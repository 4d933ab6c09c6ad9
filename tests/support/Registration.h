// The machine's registration of the WebBrowser control, which end-to-end tests replace
// by the stand-in (Wine looks classes up in the machine's registration only). While it
// is replaced, the real value is kept beside it, so a test that was killed before it
// could put it back leaves nothing wrong for the tests after it.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Puts the real registration back if the stand-in was left there; true when the key
// could be read.
bool RestoreWebBrowserRegistration();
// The stand-in `dll` in its place, the real value kept; false when the key cannot be written.
bool ReplaceWebBrowserRegistration(const std::wstring& dll);

// Keys created under HKEY_LOCAL_MACHINE (an internet-cafe client's, say), each
// part of the path that did not exist before; removed again at the end.
class MachineKeys {
public:
    MachineKeys() = default;
    ~MachineKeys() { Clear(); }
    MachineKeys(const MachineKeys&) = delete;
    MachineKeys& operator=(const MachineKeys&) = delete;
    // True when the whole path exists afterwards.
    bool Create(const std::wstring& path);
    void Clear();

private:
    std::vector<std::wstring> m_created;
};

}  // namespace testing_support
