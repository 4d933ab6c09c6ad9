#include "state/SysUtil.h"

#include <windows.h>
#include <shellapi.h>

#include <ctime>
#include <vector>

#include "state/Brand.h"
#include "state/LastingText.h"
#include "state/StringUtil.h"
#include "win/Handles.h"
#include "win/Ole32.h"
#include "win/WinInet.h"

const wchar_t* const kAutoRunValueName = kProductTitle;
const wchar_t kRunKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

void ClearUrlCache() {
    std::vector<unsigned char> buffer(4096);
    win::UrlCacheFind find;
    auto entry = [&] { return reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data()); };
    // One find call on the current block; `size` comes back as the size the call
    // reported (the size needed when the entry did not fit).
    auto findCall = [&](DWORD& size) -> bool {
        size = static_cast<DWORD>(buffer.size());
        entry()->dwStructSize = size;
        if (!find) {
            HANDLE h = win::inet::FindFirstUrlCacheEntryW(nullptr, entry(), &size);
            if (!h) return false;
            find.Reset(h);
            return true;
        }
        return win::inet::FindNextUrlCacheEntryW(find.Get(), entry(), &size) != FALSE;
    };
    for (;;) {
        DWORD size = 0;
        if (!findCall(size)) {
            if (size < sizeof(INTERNET_CACHE_ENTRY_INFOW)) size = static_cast<DWORD>(buffer.size());
            buffer.assign(size, 0);
            if (!findCall(size)) break;
        }
        if (entry()->lpszSourceUrlName) win::inet::DeleteUrlCacheEntryW(entry()->lpszSourceUrlName);
    }
}

bool IsAutoRunEnabled() {
    win::RegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_ALL_ACCESS, key.Receive()) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    return ::RegQueryValueExW(key.Get(), kAutoRunValueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
}

std::wstring AutoRunCommand(const std::wstring& programPath) {
    return L"\"" + programPath + L"\" /autorun";
}

bool SetAutoRun(bool enable) {
    wchar_t path[260] = {};
    ::GetModuleFileNameW(nullptr, path, 260);
    path[259] = 0;
    win::RegKey key;
    if (::RegCreateKeyW(HKEY_CURRENT_USER, kRunKeyPath, key.Receive()) != ERROR_SUCCESS) return false;
    if (!enable) return ::RegDeleteValueW(key.Get(), kAutoRunValueName) == ERROR_SUCCESS;
    std::wstring command = AutoRunCommand(path);
    DWORD bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(key.Get(), kAutoRunValueName, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(command.c_str()), bytes) == ERROR_SUCCESS;
}

namespace {

// Internet Explorer's full path from the machine's App Paths registration (which a
// program of the user cannot change); empty when there is none or no file is there.
std::wstring RegisteredInternetExplorer() {
    win::RegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE", 0,
                        KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS)
        return std::wstring();
    wchar_t value[1024] = {};
    DWORD type = 0, size = sizeof(value) - sizeof(wchar_t);
    if (::RegQueryValueExW(key.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::wstring();
    std::wstring text = value;
    if (type == REG_EXPAND_SZ) {
        wchar_t expanded[1024] = {};
        DWORD n = ::ExpandEnvironmentStringsW(value, expanded, 1024);
        if (n == 0 || n > 1024) return std::wstring();
        text = expanded;
    }
    std::wstring path = AbsoluteProgramPath(text);
    if (path.empty()) return path;
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::wstring();
    return path;
}

}  // namespace

void OpenInInternetExplorer(const wchar_t* address) {
    // Never by the bare name: that finds an "iexplore.exe" in the current folder first.
    const std::wstring ie = RegisteredInternetExplorer();
    if (!ie.empty()) {
        HINSTANCE r = ::ShellExecuteW(nullptr, L"open", ie.c_str(), address, nullptr, SW_SHOW);
        if (reinterpret_cast<INT_PTR>(r) > 32) return;
    }
    ::ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, SW_SHOW);
}

std::wstring NewGuidString() {
    // Each call formats into its own buffer, so two threads cannot mix their texts;
    // a failed CoCreateGuid yields no text rather than repeating an earlier GUID.
    GUID guid = {};
    if (FAILED(win::ole32::CoCreateGuid(&guid))) return std::wstring();
    return FormatGuidText(guid.Data1, guid.Data2, guid.Data3, guid.Data4);
}

std::wstring GetTempFolder() {
    static CLastingText& s_cache = *new CLastingText;  // never destroyed, see CLastingText
    return s_cache.Get([] {
        wchar_t buffer[260] = {};
        DWORD n = ::GetTempPathW(260, buffer);
        // A path that does not fit leaves the cache empty (and is asked for again).
        return n > 0 && n < 260 ? std::wstring(buffer, n) : std::wstring();
    });
}

std::wstring FormatLocalTime(const wchar_t* format, long long time) {
    if (!format) return std::wstring();
    // Seconds since 1970 to FILETIME ticks since 1601.
    const long long kEpochDelta = 11644473600LL;
    if (time < -kEpochDelta || time > 910692730085LL) return std::wstring();
    ULARGE_INTEGER ticks;
    ticks.QuadPart = static_cast<unsigned long long>(time + kEpochDelta) * 10000000ULL;
    FILETIME ft = {ticks.LowPart, ticks.HighPart};
    SYSTEMTIME utc = {}, local = {};
    if (!::FileTimeToSystemTime(&ft, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return std::wstring();
    std::tm tm = {};
    tm.tm_year = local.wYear - 1900;
    tm.tm_mon = local.wMonth - 1;
    tm.tm_mday = local.wDay;
    tm.tm_hour = local.wHour;
    tm.tm_min = local.wMinute;
    tm.tm_sec = local.wSecond;
    tm.tm_wday = local.wDayOfWeek;
    static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int y = local.wYear;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    tm.tm_yday = kDaysBefore[tm.tm_mon] + tm.tm_mday - 1 + (leap && tm.tm_mon > 1 ? 1 : 0);
    tm.tm_isdst = -1;
    wchar_t buffer[128] = {};
    size_t n = std::wcsftime(buffer, 128, format, &tm);
    // Some runtimes return a full, unterminated buffer instead of 0 when the text
    // does not fit.
    if (n == 0 || n >= 128) return std::wstring();
    return std::wstring(buffer, n);
}

bool WideToNarrow(const wchar_t* text, std::string& out) {
    if (!text) return false;
    int needed = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        out.clear();
        return true;
    }
    std::vector<char> buffer(needed + 1, 0);
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, buffer.data(), needed, nullptr, nullptr);
    out = buffer.data();
    return true;
}

bool NarrowToWide(const char* text, std::wstring& out) {
    if (!text) return false;
    int needed = ::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, nullptr, 0);
    if (needed <= 0) {
        out.clear();
        return true;
    }
    std::vector<wchar_t> buffer(needed + 2, 0);
    ::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, buffer.data(), needed);
    out = buffer.data();
    return true;
}
