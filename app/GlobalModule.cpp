#include "app/GlobalModule.h"

#include <new>

#include "app/TestHooks.h"
#include "forms/FormGame.h"
#include "net/HttpDownloader.h"
#include "state/StringUtil.h"
#include "win/UiTask.h"

CGlobalModule* g_pGlobalModule = nullptr;
win::CAppModule g_AppModule;

bool IsSetupSuccRun() { return CommandLineHasSwitch(::GetCommandLineW(), L"/setupsucc"); }

bool IsUninstallSuccRun() { return CommandLineHasSwitch(::GetCommandLineW(), L"/uninstallsucc"); }

CGlobalModule::CGlobalModule()
    : m_formLogin(m_formsHost), m_pFormGame(nullptr), m_pDownloader(new (std::nothrow) CHttpDownloader),
      m_stat(MakeReportsContext()), m_upgrade(MakeUpgradeHooks()) {
    FaultIfAskedAt(L"module");
    m_hReportFinished.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    StartParts();
}

CGlobalModule::~CGlobalModule() {
    // A worker waiting on the UI thread goes on: the UI thread runs nothing more.
    win::uitask::Destroy();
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
