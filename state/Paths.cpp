#include "state/Paths.h"

#include <windows.h>
#include <shlobj.h>

#include "state/LastingText.h"
#include "state/SysUtil.h"
#include "win/Ole32.h"

std::wstring AddTrailingBackslash(std::wstring path) {
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path;
}

std::wstring LongPathForm(const std::wstring& path) {
    // CreateDirectoryW's limit is the shortest: MAX_PATH less room for an 8.3 name.
    if (path.size() < MAX_PATH - 12) return path;
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path;
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
    if (path.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + path.substr(2);
    return path;
}

static bool EnsureFolder(const std::wstring& path) {
    const std::wstring form = LongPathForm(path);
    return ::GetFileAttributesW(form.c_str()) != INVALID_FILE_ATTRIBUTES || ::CreateDirectoryW(form.c_str(), nullptr);
}

bool CreateFolderPath(const wchar_t* path) {
    if (!path) return false;
    std::wstring p(path);
    std::wstring::size_type pos = p.find(L'\\');
    if (pos == std::wstring::npos) return EnsureFolder(p);
    // A network path's "\\server\share\" cannot be created; start below it
    // (redirected roaming profiles live on such shares).
    if (p.compare(0, 2, L"\\\\") == 0) {
        std::wstring::size_type server = p.find(L'\\', 2);
        std::wstring::size_type share = server == std::wstring::npos ? server : p.find(L'\\', server + 1);
        if (share == std::wstring::npos) return ::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
        pos = p.find(L'\\', share + 1);
        if (pos == std::wstring::npos) return EnsureFolder(p);
    }
    for (; pos != std::wstring::npos; pos = p.find(L'\\', pos + 1)) {
        if (!EnsureFolder(p.substr(0, pos + 1))) return false;
    }
    return EnsureFolder(p);
}

std::wstring GetDataFolder() {
    static CLastingText& s_cache = *new CLastingText;  // never destroyed, see CLastingText
    return s_cache.Get([] {
        std::wstring base;
        // The older call first: it fills a buffer of ours, where the newer one's text
        // would need ole32 to free, which the start does not load before its window.
        wchar_t buffer[MAX_PATH] = {};
        if (::SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_APPDATA, FALSE)) base = buffer;
        if (base.empty()) {
            // A folder longer than MAX_PATH characters, which only the newer call gives.
            PWSTR known = nullptr;
            if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DONT_VERIFY, nullptr, &known)) &&
                known)
                base = known;
            win::ole32::CoTaskMemFree(known);
        }
        // Without a profile folder the state goes to the temporary folder rather than to
        // a path relative to whatever the current folder happens to be.
        if (base.empty()) base = GetTempFolder();
        std::wstring folder = AddTrailingBackslash(base) + L"Quovi\\orv\\";
        CreateFolderPath(folder.c_str());
        return folder;
    });
}

std::wstring EnsureUpgradeFolder() {
    std::wstring folder = GetDataFolder() + L"Upgrade\\";
    CreateFolderPath(folder.c_str());
    return folder;
}

std::wstring GetLastUpgradeIniPath() { return EnsureUpgradeFolder() + L"LastUpgrade.ini"; }

std::wstring GetUpgraderPath() { return EnsureUpgradeFolder() + L"QuoviTarnletUpgrade.exe"; }

std::wstring GetIniPath() { return GetDataFolder() + L"Tarnlet.ini"; }

std::wstring GetDumpFolder() {
    wchar_t buffer[MAX_PATH] = {};
    std::wstring base;
    if (::SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_LOCAL_APPDATA, FALSE)) base = buffer;
    if (base.empty()) base = GetTempFolder();
    return AddTrailingBackslash(base) + L"Quovi\\orv\\Dumps\\";
}

std::wstring GetRoamingDumpFolder() { return GetDataFolder() + L"Dumps\\"; }
