// The process: the one application object, its start modes and its message loop.
#pragma once

#include <windows.h>

#include <string>

#include "forms/FormLogin.h"
#include "net/Upgrade.h"
#include "state/Brand.h"
#include "state/LaunchSettings.h"
#include "telemetry/StatReporter.h"
#include "win/Handles.h"
#include "win/MessageLoop.h"

class CFormGame;

// What a start puts on record: its run number (0 when it does not count; never 1
// unless that count was saved) and the install time (the one on record, else now).
struct RunRecord {
    int runCount = 0;
    std::wstring installTime;
};
// Saves the install time when there is none and, when `countRun`, counts this run.
// Any thread: it touches nothing but the settings file.
RunRecord SaveRunRecord(bool countRun);
// The current local time as the install time is written.
std::wstring NewInstallTime();

// Owns everything that lives as long as the process, and is the one place that
// hands the parts what they need of each other.
class CGlobalModule : public win::CMessageFilter, public LauncherIdentity, public LaunchSettings {
public:
    CGlobalModule();
    virtual ~CGlobalModule();
    CGlobalModule(const CGlobalModule&) = delete;
    CGlobalModule& operator=(const CGlobalModule&) = delete;

    // Offers the message to the login form, then to the game form.
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Chooses the start mode, runs the message loop and returns its result. COM is
    // started in `com` once the login window exists, before its browser is made.
    int Run(win::LateComScope& com);
    // A report-only run's report has been answered (or has failed): the run ends.
    void OnReportRunFinished();
    // On the UI thread: this start's record is saved (or could not be), so the login
    // address is composed and its page opens.
    void OnRunRecordSaved(const RunRecord& record);
    // In the install report run: the install type the installer handed over, kept in
    // the settings with their locked update.
    void KeepInstallType();

    // Launch settings, read once by Run: once the login window exists, or at the start
    // of a report run.
    void InitSettings();
    int CountRunOnce();
    // Counts this start and drops the first-run marker from the login address of a
    // later run; only a start that goes on counts, so the one that announces the
    // first run is the one that stays.
    void CountRun();
    // The run number, the install time and the login address from a saved record.
    void ApplyRunRecord(const RunRecord& record);
    std::wstring GetPayUrl() const;
    void LaunchDeskGlint();

    // m_hInstance, m_szTitle and m_szWindowClass come with LauncherIdentity, the
    // settings fields (m_strLoginUrl and the others) with LaunchSettings.
    // What every form is built with; before the forms, which keep it by reference.
    FormsHost m_formsHost;
    CFormLogin m_formLogin;
    CFormGame* m_pFormGame;
    // Before the parts that queue downloads: they are handed it as they are built.
    CHttpDownloader* m_pDownloader;
    CStatReporter m_stat;
    CUpgrade m_upgrade;

private:
    // A report run ends by then whatever its servers do (each of its two requests
    // has a minute), with its shut-down still inside 90 s of the start.
    static constexpr DWORD kReportRunLimitMs = 80000;
    win::KernelHandle m_hReportFinished;
    // The worker that saves this start's record while the login window is built.
    // Its lock and file waits are bounded; this covers them with room to spare.
    static constexpr DWORD kRecordSaveLimitMs = 30000;
    win::KernelHandle m_hRecordSave;
    // False when no worker could be had: the caller saves the record itself.
    bool StartRunRecordSave();
    void EndRunRecordSave();
    // What the login address is composed of, kept for CountRun.
    std::wstring m_strConfiguredLoginUrl;
    std::wstring m_strInstallTime;
    // The report run's timer: it has run out.
    static void CALLBACK EndReportRun(HWND, UINT, UINT_PTR timer, DWORD);
    int RunMessageLoop();
    // After the loop: frees what the windows left and lets their teardown finish.
    void FinishWindows();
    // Hands the forms what they use of this module.
    void StartParts();
    // What the reports and the upgrade are built with.
    StatContext MakeReportsContext();
    UpgradeHooks MakeUpgradeHooks();
};

// The one module, while LauncherMain runs: built after the crash handler, so
// that a fault while the settings are read leaves a dump; null before and after.
extern CGlobalModule* g_pGlobalModule;
extern win::CAppModule g_AppModule;

// Whether the command line (program path included) holds the switch anywhere.
bool IsSetupSuccRun();
bool IsUninstallSuccRun();

// The body of wWinMain.
int LauncherMain(HINSTANCE hInstance);
