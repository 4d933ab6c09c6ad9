#include "state/Ini.h"

#include <windows.h>

#include "state/Paths.h"

static std::wstring IniFile(const std::wstring& file) { return file.empty() ? GetIniPath() : file; }

std::wstring GetIniString(std::wstring section, std::wstring key, std::wstring defaultValue, std::wstring file) {
    wchar_t buffer[260] = {};
    ::GetPrivateProfileStringW(section.c_str(), key.c_str(), defaultValue.c_str(), buffer, 260,
                               IniFile(file).c_str());
    buffer[259] = 0;
    return buffer;
}

void SetIniString(std::wstring section, std::wstring key, std::wstring value, std::wstring file) {
    ::WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), IniFile(file).c_str());
}

int GetIniInt(std::wstring section, std::wstring key, int defaultValue, std::wstring file) {
    return static_cast<int>(::GetPrivateProfileIntW(section.c_str(), key.c_str(), defaultValue, IniFile(file).c_str()));
}
