// The per-user state the launcher keeps, seen from outside its code.
#pragma once

#include <string>

namespace testing_support {

// The roaming application-data folder, with a trailing backslash.
std::wstring AppDataFolder();
// AppData\Quovi\orv\ and the settings file in it.
std::wstring DataFolder();
std::wstring SettingsFile();
// The local (not roaming) application-data folder, and its Quovi\orv\ where the
// crash dumps go.
std::wstring LocalAppDataFolder();
std::wstring LocalDataFolder();

// No Quovi folder, roaming or local, no start-at-logon value.
void CleanProfile();

bool FolderExists(const std::wstring& path);
bool FileExists(const std::wstring& path);
// Creates a folder and its missing parents; true when it is there at the end.
bool CreateFolderTree(const std::wstring& path);
// Removes a folder tree; true when it is gone.
bool RemoveTree(const std::wstring& path);

// Reads a key straight from an INI file; `missing` when the key is absent.
std::wstring ReadIni(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                     const wchar_t* missing = L"<missing>");
void WriteIni(const std::wstring& file, const wchar_t* section, const wchar_t* key, const std::wstring& value);

// The start-at-logon value, or `missing`.
std::wstring ReadRunValue(const wchar_t* missing = L"<missing>");

// Whole file as bytes, or empty.
std::string ReadFileBytes(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);

}  // namespace testing_support
