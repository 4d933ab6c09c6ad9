// Start-up, the message loop and shut-down of the global module, and the wiring of
// the parts it owns.
#include <windows.h>
#include <process.h>

#include <memory>
#include <new>

#include "app/CrashHandler.h"
#include "build_config.h"
#include "app/GlobalModule.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "app/TestHooks.h"
#include "app/UpgradeFlow.h"
#include "forms/FormGame.h"
#include "forms/FormsHost.h"
#include "net/HttpDownloader.h"
#include "net/Upgrade.h"
#include "net/UpgradeTexts.h"
#include "res/resource.h"
#include "state/Ini.h"
#include "state/Log.h"
#include "state/LogText.h"
#include "state/StringUtil.h"
#include "win/Handles.h"
#include "win/UiTask.h"

namespace {

// The uninstall entry of the install this exe belongs to names this version: an
// installer killed between its swap and its entry left the other one there.
void NameThisVersionInTheUninstallEntry() {
    wchar_t path[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    std::wstring folder(path, n);
    folder.erase(folder.find_last_of(L'\\') == std::wstring::npos ? 0 : folder.find_last_of(L'\\'));
    win::RegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuoviOrvane", 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, key.Receive()) != ERROR_SUCCESS)
        return;
    auto read = [&](const wchar_t* name) {
        wchar_t value[MAX_PATH] = {};
        DWORD size = sizeof(value) - sizeof(wchar_t), type = 0;
        if (::RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return std::wstring();
        return std::wstring(value);
    };
    std::wstring location = read(L"InstallLocation");
    while (!location.empty() && location.back() == L'\\') location.pop_back();
    if (location.empty() || ::_wcsicmp(location.c_str(), folder.c_str()) != 0) return;
    if (read(L"DisplayVersion") == TARNLET_VERSION_TEXT) return;
    const std::wstring version = TARNLET_VERSION_TEXT;
    if (::RegSetValueExW(key.Get(), L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                         static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS)
        LogEvent(L"the uninstall entry named another version; now " + version);
}

}  // namespace

void CGlobalModule::StartParts() {
    // Another start asking for this launcher, and the upgrade's progress window.
    AddWindowHandler(&InstanceWindowProc);
    AddWindowHandler(&UpgradeWindowProc);

    // Before the first form is created.
    FormsHost& forms = m_formsHost;
    forms.identity = this;
    forms.settings = this;
    forms.reporter = &m_stat;
    forms.runCount = [this] { return CountRunOnce(); };
    forms.gameOpen = [this] { return m_pFormGame != nullptr; };
    forms.payUrl = [this] { return GetPayUrl(); };
    forms.loginWindow = [this] { return m_formLogin.GetHwnd(); };
    forms.checkVersion = &StartVersionCheck;
    forms.gameClosed = &GameWindowClosed;
    forms.loginClosing = &LoginWindowClosing;
}

StatContext CGlobalModule::MakeReportsContext() {
    StatContext reports;
    reports.settings = this;
    reports.downloader = m_pDownloader;
    reports.reportRunFinished = [this] { OnReportRunFinished(); };
    return reports;
}

UpgradeHooks CGlobalModule::MakeUpgradeHooks() {
    UpgradeHooks upgrade;
    upgrade.settings = this;
    upgrade.downloader = m_pDownloader;
    upgrade.decided = &OnVersionDecided;
    upgrade.progress = &OnUpgradeProgress;
    upgrade.installerEnded = &OnInstallerEnded;
    return upgrade;
}

namespace {

void StartCom(win::LateComScope& com) {
    const HRESULT hr = com.Start();
    if (FAILED(hr)) LogEvent(L"COM could not be started: " + NavigateStatusText(hr));
}

}  // namespace

int CGlobalModule::Run(win::LateComScope& com) {
    bool install = IsSetupSuccRun();
    const bool report = install || IsUninstallSuccRun();
    // Under Wine a thread that starts while the login window is being made slows that
    // down by a few ms: the log's writer and the record's saving start once it exists.
    if (!report)
        LogHoldWriter();
    else
        InitSettings();
    LogStart(install ? L"install report" : report ? L"uninstall report" : L"normal");
    LogEarlierIniFailures();
    if (report) {
        LogPreviousCrash();
        // No window waits on it here; started as a normal run has it.
        StartCom(com);
        // The report's worker posts its news to the UI thread.
        win::uitask::Initialize();
        // An uninstall report run counts as a start; an install report run does not,
        // but records the install time as every start does. Neither shows a window.
        if (!install)
            CountRun();
        else
            SaveRunRecord(false);
        // The hidden window first: the finished report closes it, and a report
        // could finish before a window created after it existed.
        if (install) KeepInstallType();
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
        // Nor may a server that never finishes keep the hidden process.
        if (!::SetTimer(nullptr, 0, kReportRunLimitMs, &EndReportRun))
            ::PostMessageW(m_formLogin.GetHwnd(), WM_CLOSELAUNCHER, 0, 0);
        return RunMessageLoop();
    }
    // One launcher at a time: a running one is brought forward instead.
    if (!ClaimSingleInstance()) return 0;
    NameThisVersionInTheUninstallEntry();
    m_formLogin.SetRect(0, 0, 1024, 651);
    FaultIfAskedAt(L"login window");
    // Without its window nothing could ever end the loop.
    if (!m_formLogin.MakeWindow()) {
        LogEvent(L"no login window: error " + std::to_wstring(::GetLastError()));
        // The start is counted all the same, as one with a window is.
        CountRun();
        return 1;
    }
    // The profile's files are read once the window exists: a roaming profile can be on
    // a share, and a café's disk is slow to start. The skin is made from the settings.
    InitSettings();
    LogPreviousCrash();
    m_formLogin.MakeSkin();
    LogReleaseWriter();
    // Workers post their news to the UI thread through this window; none runs before
    // now, and made before the login window it would only delay that by a ms or two.
    win::uitask::Initialize();
    // The run is counted while the window is built and shown, and the page, whose
    // address says whether this is the first run, is asked for once the count is saved.
    const bool saving = StartRunRecordSave();
    // Not before the window: under Wine ole32 and its DLLs, and COM's start, are a
    // tenth of the way to it. The browser, the first that needs COM, comes next.
    StartCom(com);
    m_formLogin.Start();
    if (!saving) {
        CountRun();
        m_formLogin.OnAddressReady();
    }
    ShowInstallerFailure(UpgradeFailureFromCommandLine(::GetCommandLineW()));
    LaunchDeskGlint();
    const int result = RunMessageLoop();
    EndRunRecordSave();
    return result;
}

namespace {

// What the saving worker starts from, and whom it tells.
struct RecordSave {
    CGlobalModule* module;
    // Kept when the save itself fails on memory: unsaved, so a later run.
    std::wstring installTime;
};

unsigned __stdcall RecordSaveMain(void* param) {
    RecordSave* save = static_cast<RecordSave*>(param);
    try {
        WaitForTestSaveGate();
        RunRecord record;
        try {
            record = SaveRunRecord(true);
        } catch (...) {
            record.runCount = 2;
            record.installTime = save->installTime;
        }
        CGlobalModule* module = save->module;
        // Dropped once the loop is over: the module is not told after its end.
        if (!win::uitask::Post([module, record] { module->OnRunRecordSaved(record); }))
            LogEvent(L"the run's record could not be handed to the login window");
    } catch (...) {
        // Nothing may leave the thread; the login window's time-out ends its wait.
    }
    delete save;
    return 0;
}

}  // namespace

bool CGlobalModule::StartRunRecordSave() {
    // Its news reaches the UI thread through the task window only.
    if (!win::uitask::Window()) return false;
    RecordSave* save = new (std::nothrow) RecordSave{this, std::wstring()};
    if (!save) return false;
    try {
        save->installTime = m_strInstallTime.empty() ? NewInstallTime() : m_strInstallTime;
        // Until its record is saved this start is no first run: a page loaded before
        // then (the player's retry after the wait ran out) carries no first-run marker,
        // and the run is not counted a second time.
        RunRecord unsaved;
        unsaved.runCount = 2;
        unsaved.installTime = save->installTime;
        ApplyRunRecord(unsaved);
    } catch (...) {
        delete save;
        return false;
    }
    // A small reservation: the save's deepest call is the settings file's replace.
    uintptr_t thread =
        _beginthreadex(nullptr, 256 * 1024, &RecordSaveMain, save, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) {
        delete save;
        return false;
    }
    m_hRecordSave.Reset(reinterpret_cast<HANDLE>(thread));
    return true;
}

void CGlobalModule::OnRunRecordSaved(const RunRecord& record) {
    ApplyRunRecord(record);
    m_formLogin.OnAddressReady();
}

void CGlobalModule::EndRunRecordSave() {
    if (!m_hRecordSave) return;
    // Its waits for the lock and the file are bounded; this only covers them.
    if (::WaitForSingleObject(m_hRecordSave.Get(), kRecordSaveLimitMs) != WAIT_OBJECT_0)
        LogEvent(L"the run's record was still being saved at the end");
}

void CALLBACK CGlobalModule::EndReportRun(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    LogEvent(L"report run: still unanswered after " + std::to_wstring(kReportRunLimitMs / 1000) + L" s, ends");
    ::PostMessageW(g_pGlobalModule->m_formLogin.GetHwnd(), WM_CLOSELAUNCHER, 0, 0);
}

void CGlobalModule::KeepInstallType() {
    // The installer's /installtype=0 or =1; the settings have this one writer.
    const std::optional<std::wstring> given = CommandLineSwitchValue(::GetCommandLineW(), L"/installtype=");
    if (!given) return;
    if (*given != L"0" && *given != L"1") {
        LogEvent(L"install report: an install type that is neither 0 nor 1 ignored");
        return;
    }
    m_stat.SetGivenInstallType(*given == L"1" ? 1 : 0);
    CIniUpdate update(L"");
    update.Set(L"Install", L"InstallType", *given);
    if (!update.Commit()) LogEvent(L"install report: the install type could not be kept in Tarnlet.ini");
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
    // let go of documents from later messages, a game form freed after its page let
    // go of it) runs before COM is shut down.
    MSG msg;
    for (int i = 0; i < 10000 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (msg.message == WM_QUIT) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

int LauncherMain(HINSTANCE hInstance) {
    int result = 1;
    {
        // Started by the module once its login window exists.
        win::LateComScope com;
        g_AppModule.Init(hInstance);
        // Built here rather than during static construction: the crash handler is in
        // place, and it is gone again before COM is shut down.
        std::unique_ptr<CGlobalModule> module(new (std::nothrow) CGlobalModule);
        if (module) {
            g_pGlobalModule = module.get();
            module->m_hInstance = hInstance;
            ::LoadStringW(hInstance, IDS_APP_TITLE, module->m_szTitle, 100);
            ::LoadStringW(hInstance, IDS_WINDOW_CLASS, module->m_szWindowClass, 100);
            RegisterMainWindowClass(hInstance);
            result = module->Run(com);
            // Nothing runs the workers' news any more: what they post from now on is
            // dropped, and one that waits on the UI thread goes on before it is stopped.
            win::uitask::Destroy();
            // The workers stop here rather than in a destructor that runs late:
            // WinINet must not be called while the process's globals go.
            if (module->m_pDownloader) module->m_pDownloader->Stop();
        } else {
            LogEvent(L"no memory for the launcher's module");
        }
        // A write that found the lock held by another process has its last chance.
        WritePendingIniChanges();
        module.reset();
        g_pGlobalModule = nullptr;
        LogShutDown(result);
        g_AppModule.Term();
    }  // OleUninitialize, then CoUninitialize
    return result;
}
