#include "support/Profile.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

namespace testing_support {

namespace {
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kRunValue[] = L"QuoviOrvane";
}  // namespace

std::wstring AppDataFolder() {
    wchar_t buffer[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_APPDATA, TRUE);
    std::wstring path(buffer);
    // An empty path stays empty; otherwise the callers can append names without adding a
    // separator.
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path;
}

std::wstring DataFolder() { return AppDataFolder() + L"Quovi\\orv\\"; }

std::wstring SettingsFile() { return DataFolder() + L"Tarnlet.ini"; }

std::wstring LocalAppDataFolder() {
    wchar_t buffer[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_LOCAL_APPDATA, TRUE);
    std::wstring path(buffer);
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path;
}

std::wstring LocalDataFolder() { return LocalAppDataFolder() + L"Quovi\\orv\\"; }

bool CreateFolderTree(const std::wstring& path) {
    ::SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    return FolderExists(path);
}

bool FolderExists(const std::wstring& path) {
    DWORD a = ::GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass as a folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::wstring& path) {
    DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool RemoveTree(const std::wstring& path) {
    std::wstring dir = path;
    while (!dir.empty() && dir.back() == L'\\') dir.pop_back();
    DWORD a = ::GetFileAttributesW(dir.c_str());
    // A path whose attributes cannot be read counts as already gone, so cleaning twice succeeds.
    if (a == INVALID_FILE_ATTRIBUTES) return true;
    // A plain file is accepted as well, which lets the recursion below treat files and folders
    // alike. Attributes are reset first because a read-only file cannot be deleted.
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        ::SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
        return ::DeleteFileW(dir.c_str()) != FALSE;
    }
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            // Following these two would recurse into the same folder or its parent. In a do-while
            // loop, continue still evaluates the condition, so the search moves on.
            if (name == L"." || name == L"..") continue;
            // The result can be ignored: anything left behind makes RemoveDirectoryW fail below,
            // and so the failure reaches the caller.
            RemoveTree(dir + L"\\" + name);
        } while (::FindNextFileW(h, &fd));
        ::FindClose(h);
    }
    ::SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
    return ::RemoveDirectoryW(dir.c_str()) != FALSE;
}

void CleanProfile() {
    RemoveTree(AppDataFolder() + L"Quovi");
    RemoveTree(LocalAppDataFolder() + L"Quovi");
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        ::RegDeleteValueW(key, kRunValue);
        ::RegCloseKey(key);
    }
}

std::wstring ReadIni(const std::wstring& file, const wchar_t* section, const wchar_t* key, const wchar_t* missing) {
    // A value longer than 4095 characters is cut to fit.
    std::vector<wchar_t> buffer(4096);
    ::GetPrivateProfileStringW(section, key, missing, buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str());
    return buffer.data();
}

void WriteIni(const std::wstring& file, const wchar_t* section, const wchar_t* key, const std::wstring& value) {
    ::WritePrivateProfileStringW(section, key, value.c_str(), file.c_str());
}

std::wstring ReadRunValue(const wchar_t* missing) {
    wchar_t buffer[1024] = {};
    // One character is held back, so a value stored without a terminator still ends at a zero from
    // the initialisation.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return missing;
    LONG r = ::RegQueryValueExW(key, kRunValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    ::RegCloseKey(key);
    // A value too long for the buffer fails with ERROR_MORE_DATA and is also reported as missing.
    if (r != ERROR_SUCCESS) return missing;
    return buffer;
}

std::string ReadFileBytes(const std::wstring& path) {
    // Full sharing lets a file be read while another process has it open for writing.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(h, buf, sizeof(buf), &got, nullptr) && got) out.append(buf, got);
    ::CloseHandle(h);
    return out;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    // Replaces existing content. With no sharing, the open fails while another handle has read or
    // write access, and nothing is written.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(h);
}

}  // namespace testing_support
