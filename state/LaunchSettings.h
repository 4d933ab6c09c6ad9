// What a run of the launcher starts with and learns on the way, as plain records.
// The global module is both and hands them to the parts that read them.
#pragma once

#include <windows.h>

#include <string>

// The process's own: its instance, its title and the name of its window class.
struct LauncherIdentity {
    HINSTANCE m_hInstance = nullptr;
    wchar_t m_szTitle[100] = {};
    wchar_t m_szWindowClass[100] = {};
};

// The settings read at the start, and what the pages and the version check found.
// Written on the UI thread only; workers read what was written before their
// request was queued.
struct LaunchSettings {
    // The newest version the version file named.
    std::wstring m_strLatestVersion;
    std::wstring m_strLoginUrl;
    std::wstring m_strVersionCheckUrl;
    std::wstring m_strVersionDownloadUrl;
    std::wstring m_strRefer;
    std::wstring m_strUid;
    int m_nTopMost = 0;
    std::wstring m_strUserName;
    std::wstring m_strGameServer;
    int m_nRunCount = 0;
};
