// The install record and what the reports say about where the launcher runs.
#pragma once

#include <string>

// Section "Install" of the settings file; GUID and InstallTime are created when
// missing or empty, InstallType is only read (default 0).
void LoadInstallRecord(std::wstring& guid, std::wstring& installTime, int& installType);

// Whether the command line holds "/autorun" (case-sensitive, anywhere).
bool HasAutoRunSwitch();

struct CafeProbe {
    bool registry;  // a key below HKEY_LOCAL_MACHINE; otherwise a process name
    const wchar_t* target;
    int code;
};
extern const CafeProbe kCafeProbes[30];

// The code of the first probe that finds its target, or -1.
int DetectInternetCafe();
bool RegKeyExists(const wchar_t* subKey);
// Whether a running process has exactly this executable name.
bool IsProcessRunning(const wchar_t* exeName);

// The public address in the saved IP-echo reply (at most its first MiB is read).
bool ReadPublicAddressReply(const std::wstring& path, std::wstring& address);
