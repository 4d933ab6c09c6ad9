#include "telemetry/StatReporter.h"

#include <shlwapi.h>

#include <ctime>

#include "build_config.h"
#include "net/DownloadLimit.h"
#include "net/HttpDownloader.h"
#include "net/Upgrade.h"
#include "net/UpgradeLog.h"
#include "state/Brand.h"
#include "state/LaunchSettings.h"
#include "state/Log.h"
#include "state/SysUtil.h"
#include "telemetry/Environment.h"
#include "telemetry/MachineId.h"
#include "telemetry/ReplyText.h"
#include "win/Lock.h"

namespace {

StatContext& Context() {
    // Built on first use: the global module's constructor sets it during static
    // construction, in whatever order the files' statics come.
    static StatContext context;
    return context;
}

StatValues SharedValues(const CStatReporter& r, int eventCode) {
    StatValues v;
    v.eventCode = eventCode;
    const LaunchSettings* settings = Context().settings;
    if (settings) {
        v.refer = settings->m_strRefer;
        v.uid = settings->m_strUid;
    }
    v.guid = r.m_strGuid;
    v.fingerprint = r.m_strFingerprint;
    v.internetCafe = r.m_bInternetCafe;
    v.userIp = r.m_strUserIp;
    v.launcherVersion = LAUNCHER_VERSION;
    return v;
}

// The steps every report begins with, under the reporter's lock: the values are
// gathered, and while the address is unknown the report waits in the list. True
// when it can go out now.
bool GatheredWithAddress(CStatReporter& r, ReportKind kind) {
    r.GatherInstallInfo();
    if (!r.m_strUserIp.empty()) return true;
    r.m_pending.push_back(kind);
    return false;
}

// The install and the active report: the shared values with the report's own code.
void QueueStatReport(const CStatReporter& r, int eventCode, int downloadKind, const wchar_t* fileName) {
    QueueDownload(ComposeStatUrl(TARNLET_STAT_SITE, TARNLET_STAT_ITEM, SharedValues(r, eventCode)), downloadKind,
                  fileName);
}

}  // namespace

void StartReports(const StatContext& context) { Context() = context; }

CStatReporter::CStatReporter()
    : m_bGathered(false), m_bInternetCafe(false), m_bAutoRun(false), m_nInstallType(0), m_bActiveSent(false) {}

void CStatReporter::GatherInstallInfo() {
    win::ScopedLock guard(m_lock);
    if (m_bGathered) return;
    m_bGathered = true;
    LoadInstallRecord(m_strGuid, m_strInstallTime, m_nInstallType);
    if (m_nGivenInstallType >= 0) m_nInstallType = m_nGivenInstallType;
    m_bAutoRun = HasAutoRunSwitch();
    // The address lookup first: the network wait overlaps the local probes.
    QueueDownload(TARNLET_IPECHO_URL, DL_PUBLIC_ADDRESS, L"GetIpAddress");
    m_bInternetCafe = DetectInternetCafe() >= 0;
    if (m_strFingerprint.empty()) m_strFingerprint = GetMachineFingerprint();
}

void CStatReporter::SetGivenInstallType(int installType) {
    win::ScopedLock guard(m_lock);
    m_nGivenInstallType = installType;
}

void CStatReporter::ReportInstall() {
    win::ScopedLock guard(m_lock);
    if (!GatheredWithAddress(*this, REPORT_INSTALL)) return;
    QueueStatReport(*this, m_nInstallType == 1 ? 3 : 2, DL_INSTALL_REPORT, L"InstallStat.tmp");
}

void CStatReporter::ReportActive() {
    win::ScopedLock guard(m_lock);
    if (m_bActiveSent || !GatheredWithAddress(*this, REPORT_ACTIVE)) return;
    m_bActiveSent = true;
    QueueStatReport(*this, m_bAutoRun ? 4 : 5, DL_ACTIVE_REPORT, L"ActiveStat.tmp");
}

void CStatReporter::ReportUninstall() {
    win::ScopedLock guard(m_lock);
    if (!GatheredWithAddress(*this, REPORT_UNINSTALL)) return;
    std::wstring today = FormatLocalTime(L"%Y-%m-%d", static_cast<long long>(_time64(nullptr)));
    StatValues v = SharedValues(*this, 6);
    QueueDownload(ComposeUninstallStatUrl(TARNLET_STAT_SITE, TARNLET_STAT_ITEM, v,
                                          UninstallPosition(m_strInstallTime, today), InstallDate(m_strInstallTime)),
                  DL_UNINSTALL_REPORT, L"UninstallStat.tmp");
}

void CStatReporter::OnPublicAddress(const std::wstring& text) {
    win::ScopedLock guard(m_lock);
    m_strUserIp = text;
    DispatchPending();
}

void CStatReporter::DispatchPending() {
    win::ScopedLock guard(m_lock);
    std::vector<int> pending;
    pending.swap(m_pending);
    for (int kind : pending) {
        switch (kind) {
        case REPORT_INSTALL:
            ReportInstall();
            break;
        case REPORT_UNINSTALL:
            ReportUninstall();
            break;
        case REPORT_ACTIVE:
            ReportActive();
            break;
        default:
            break;
        }
    }
}

void QueueDownload(const std::wstring& url, int kind, const std::wstring& fileName) {
    CHttpDownloader* downloader = Context().downloader;
    if (!downloader) return;
    if (!downloader->IsStarted()) downloader->Start();
    DownloadRequest request;
    request.url = url;
    request.target = GetTempFolder() + fileName;
    request.retries = 0;
    request.callback = &OnDownloadComplete;
    request.userData = Context().userData;
    request.kind = kind;
    request.nameFromUrl = fileName.empty() ? 1 : 0;
    request.uniqueNameFromUrl = 0;
    request.deleteOnFailure = 1;
    // The IP-echo page and the statistics service answer with a few lines.
    request.SetLimits(kTextReply);
    downloader->AddRequest(request);
}

void OnStatDownloadComplete(int kind, int result, const DownloadRequest& request) {
    switch (kind) {
    case DL_PUBLIC_ADDRESS: {
        std::wstring address;
        bool found = false;
        if (result == DL_OK && ::PathFileExistsW(request.target.c_str())) {
            found = ReadPublicAddressReply(request.target, address);
            // Read once; nothing else wants it, and a large reply would stay behind.
            ::DeleteFileW(request.target.c_str());
        }
        // "ok" only for a reply that held an address; never the address itself.
        LogEvent(result == DL_OK && !found ? DownloadOutcomeText(kind, request.url, L"the reply held no address")
                                           : DownloadFinishedText(kind, result, request.url));
        if (Context().reporter) Context().reporter->OnPublicAddress(found ? address : L"error");
        break;
    }
    case DL_INSTALL_REPORT:
    case DL_UNINSTALL_REPORT:
        // Nothing reads a report's reply; a failed one is gone already.
        if (result == DL_OK) ::DeleteFileW(request.target.c_str());
        if (Context().reportRunFinished) Context().reportRunFinished();
        break;
    case DL_ACTIVE_REPORT:
        if (result == DL_OK) ::DeleteFileW(request.target.c_str());
        break;
    default:
        break;
    }
}
