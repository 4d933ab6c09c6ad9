// INI files through the system's profile functions. An empty file argument means
// the settings file Tarnlet.ini in the data folder.
#pragma once

#include <string>

std::wstring GetIniString(std::wstring section, std::wstring key, std::wstring defaultValue, std::wstring file);
void SetIniString(std::wstring section, std::wstring key, std::wstring value, std::wstring file);
int GetIniInt(std::wstring section, std::wstring key, int defaultValue, std::wstring file);
