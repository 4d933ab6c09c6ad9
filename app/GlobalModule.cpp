#include "app/GlobalModule.h"

#include <new>

#include "app/CrashHandler.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "forms/FormGame.h"
#include "net/HttpDownloader.h"
#include "state/Ini.h"
#include "state/Log.h"
#include "state/StringUtil.h"
#include "win/Handles.h"

// Constructed in this order, destroyed in the reverse one.
CGlobalModule g_GlobalModule;
win::CAppModule g_AppModule;

bool IsSetupSuccRun() { return CommandLineHasSwitch(::GetCommandLineW(), L"/setupsucc"); }

bool IsUninstallSuccRun() { return CommandLineHasSwitch(::GetCommandLineW(), L"/uninstallsucc"); }

CGlobalModule::CGlobalModule()
    : m_hInstance(nullptr), m_szTitle{}, m_szWindowClass{}, m_pFormGame(nullptr), m_pDownloader(nullptr), m_nTopMost(0), m_nRunCount(0) {
    InitSettings();
    m_pDownloader = new (std::nothrow) CHttpDownloader;
    m_hReportFinished.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

CGlobalModule::~CGlobalModule() {
    if (m_pDownloader) {
        m_pDownloader->Stop();
        delete m_pDownloader;
        m_pDownloader = nullptr;
    }
}

BOOL CGlobalModule::PreTranslateMessage(MSG* pMsg) {
    if (m_formLogin.PreTranslateMessage(pMsg)) return TRUE;
    if (m_pFormGame && m_pFormGame->PreTranslateMessage(pMsg)) return TRUE;
    return FALSE;
}

int CGlobalModule::Run() {
    LogStart(IsSetupSuccRun() ? L"install report" : IsUninstallSuccRun() ? L"uninstall report" : L"normal");
    LogEarlierIniFailures();
    LogPreviousCrash();
    bool install = IsSetupSuccRun();
    if (install || IsUninstallSuccRun()) {
        // The hidden window first: the finished report closes it, and a report
        // could finish before a window created after it existed.
        bool window = m_formLogin.CreateHidden();
        bool started = m_pDownloader && m_pDownloader->Start();
        if (started && install)
            m_stat.ReportInstall();
        else if (started)
            m_stat.ReportUninstall();
        if (!window) {
            // Nothing can be closed to end the run: wait for the report itself,
            // as long as its two requests can take.
            if (started && m_hReportFinished) ::WaitForSingleObject(m_hReportFinished.Get(), kReportRunLimitMs);
            return 0;
        }
        // Nothing could ever send the report and end the run.
        if (!started) ::PostMessageW(m_formLogin.GetHwnd(), WM_CLOSELAUNCHER, 0, 0);
        return RunMessageLoop();
    }
    // One launcher at a time: a running one is brought forward instead.
    if (!ClaimSingleInstance()) return 0;
    m_formLogin.SetRect(0, 0, 1024, 651);
    // Without its window nothing could ever end the loop.
    if (!m_formLogin.Init()) return 1;
    m_formLogin.ParkOffscreen();
    LaunchDeskGlint();
    return RunMessageLoop();
}

void CGlobalModule::OnReportRunFinished() {
    if (m_hReportFinished) ::SetEvent(m_hReportFinished.Get());
    ::PostMessageW(m_formLogin.GetHwnd(), WM_CLOSELAUNCHER, 0, 0);
}

int CGlobalModule::RunMessageLoop() {
    win::CMessageLoop loop;
    g_AppModule.AddMessageLoop(&loop);
    loop.AddMessageFilter(this);
    int result = loop.Run();
    g_AppModule.RemoveMessageLoop();
    FinishWindows();
    return result;
}

void CGlobalModule::FinishWindows() {
    // Every window is gone by now; what their browsers' teardown posted (controls
    // let go of documents from later messages) runs before COM is shut down.
    ReleaseGameFormsAtExit();
    MSG msg;
    for (int i = 0; i < 10000 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (msg.message == WM_QUIT) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

int LauncherMain(HINSTANCE hInstance) {
    int result;
    {
        win::ScopedCom com;
        win::ScopedOle ole;
        g_AppModule.Init(hInstance);
        g_GlobalModule.m_hInstance = hInstance;
        ::LoadStringW(hInstance, 103, g_GlobalModule.m_szTitle, 100);
        ::LoadStringW(hInstance, 109, g_GlobalModule.m_szWindowClass, 100);
        RegisterMainWindowClass(hInstance);
        result = g_GlobalModule.Run();
        // The workers stop here rather than in a static destructor: WinINet must
        // not be called while the process's globals go.
        if (g_GlobalModule.m_pDownloader) g_GlobalModule.m_pDownloader->Stop();
        LogShutDown(result);
        g_AppModule.Term();
    }  // OleUninitialize, then CoUninitialize
    return result;
}
