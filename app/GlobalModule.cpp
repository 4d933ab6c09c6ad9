#include "app/GlobalModule.h"

#include "app/MainWindow.h"
#include "forms/FormGame.h"
#include "net/HttpDownloader.h"

#include <new>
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
    if (IsSetupSuccRun()) {
        m_formLogin.CreateHidden();
        return RunMessageLoop();
    }
    if (IsUninstallSuccRun()) {
        m_formLogin.CreateHidden();
        return RunMessageLoop();
    }
    m_formLogin.SetRect(0, 0, 1024, 651);
    m_formLogin.Init();
    m_formLogin.ParkOffscreen();
    LaunchDeskGlint();
    return RunMessageLoop();
}

int CGlobalModule::RunMessageLoop() {
    win::CMessageLoop loop;
    g_AppModule.AddMessageLoop(&loop);
    loop.AddMessageFilter(this);
    int result = loop.Run();
    g_AppModule.RemoveMessageLoop();
    return result;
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
        g_AppModule.Term();
    }  // OleUninitialize, then CoUninitialize
    return result;
}
