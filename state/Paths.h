// The per-user data folder (roaming application data\Quovi\orv\) and the paths in it.
#pragma once

#include <string>

std::wstring GetDataFolder();
std::wstring EnsureUpgradeFolder();
std::wstring GetLastUpgradeIniPath();
std::wstring GetUpgraderPath();
std::wstring GetIniPath();
// Where crash dumps go: local application data\Quovi\orv\Dumps\, never the roaming
// profile, which travels to a profile server. Not created here.
std::wstring GetDumpFolder();
// Where earlier versions put them: Dumps\ in the (roaming) data folder.
std::wstring GetRoamingDumpFolder();

// The path with one trailing backslash; an empty path stays empty.
std::wstring AddTrailingBackslash(std::wstring path);

// The form of a path that file calls take beyond MAX_PATH characters ("\\?\" before
// a drive path, "\\?\UNC\" for a network one); a shorter or a relative path as it is.
std::wstring LongPathForm(const std::wstring& path);

// Creates the folder and every missing parent; true when it exists at the end.
bool CreateFolderPath(const wchar_t* path);
