// Reads the process-wide path caches from the destructor of a static object that was
// built before they were first filled: the order of the launcher's global module,
// whose workers may read them until it stops them at exit. Exit code 0 when every
// text still reads right, 3 when one does not.
#include <windows.h>

#include <string>
#include <vector>

#include "state/Paths.h"
#include "state/SysUtil.h"

namespace {

struct ReadsAtExit {
    std::wstring temp, data;
    ~ReadsAtExit() {
        // Blocks of the same sizes, as a still-running worker would allocate: they take
        // over the memory of a cache that is already gone.
        std::vector<std::wstring> filler;
        for (int i = 0; i < 64; ++i) {
            filler.emplace_back(temp.size(), L'#');
            filler.emplace_back(data.size(), L'#');
        }
        if (GetTempFolder() != temp || GetDataFolder() != data) ::ExitProcess(3);
    }
} s_readsAtExit;

}  // namespace

int wmain() {
    wchar_t buffer[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, buffer);
    if (GetTempFolder() != buffer) return 2;
    s_readsAtExit.temp = GetTempFolder();
    s_readsAtExit.data = GetDataFolder();
    return s_readsAtExit.data.empty() ? 2 : 0;
}
