// The process: the one application object, its start modes and its message loop.
#pragma once

#include <windows.h>

#include <string>

#include "app/Brand.h"
#include "forms/FormLogin.h"
#include "telemetry/StatReporter.h"
#include "win/Handles.h"
#include "win/MessageLoop.h"

class CFormGame;
class CHttpDownloader;

class CGlobalModule : public win::CMessageFilter {
public:
    CGlobalModule();
    virtual ~CGlobalModule();
    CGlobalModule(const CGlobalModule&) = delete;
    CGlobalModule& operator=(const CGlobalModule&) = delete;

    // Offers the message to the login form, then to the game form.
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Chooses the start mode, runs the message loop and returns its result.
    int Run();
    // A report-only run's report has been answered (or has failed): the run ends.
    void OnReportRunFinished();

    // Launch settings.
    void InitSettings();
    int GetRunCount();
    std::wstring GetPayUrl() const;
    void LaunchDeskGlint();

    HINSTANCE m_hInstance;
    wchar_t m_szTitle[100];
    wchar_t m_szWindowClass[100];
    CFormLogin m_formLogin;
    CFormGame* m_pFormGame;
    CStatReporter m_stat;
    CHttpDownloader* m_pDownloader;
    std::wstring m_strLatestVersion;
    // The signed SHA-256 of the installer that goes with m_strLatestVersion.
    std::wstring m_strInstallerSha256;
    std::wstring m_strLoginUrl;
    std::wstring m_strVersionCheckUrl;
    std::wstring m_strVersionDownloadUrl;
    std::wstring m_strRefer;
    std::wstring m_strUid;
    int m_nTopMost;
    std::wstring m_strUserName;
    std::wstring m_strGameServer;
    int m_nRunCount;

private:
    // The IP-echo request and the report each have 30-second limits, with room to spare.
    static constexpr DWORD kReportRunLimitMs = 75000;
    win::KernelHandle m_hReportFinished;
    int RunMessageLoop();
    // After the loop: frees what the windows left and lets their teardown finish.
    void FinishWindows();
};

extern CGlobalModule g_GlobalModule;
extern win::CAppModule g_AppModule;

// Whether the command line (program path included) holds the switch anywhere.
bool IsSetupSuccRun();
bool IsUninstallSuccRun();

// The body of wWinMain.
int LauncherMain(HINSTANCE hInstance);
