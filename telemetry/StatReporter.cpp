#include "telemetry/StatReporter.h"


#include <ctime>

#include "build_config.h"
#include "net/DownloadKind.h"
#include "net/DownloadLimit.h"
#include "net/HttpDownloader.h"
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

StatValues SharedValues(const CStatReporter& r, const LaunchSettings* settings, int eventCode) {
    StatValues v;
    v.eventCode = eventCode;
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

}  // namespace

// Lets a request's completion reach its reporter only while the reporter lives: the
// reporter's end waits for a completion that is reaching it, and cuts off the rest.
class CReporterLink {
public:
    explicit CReporterLink(CStatReporter* reporter) : m_reporter(reporter) {}
    template <class F>
    void Reach(F step) {
        win::ScopedLock guard(m_lock);
        if (m_reporter) step(*m_reporter);
    }
    void Cut() {
        win::ScopedLock guard(m_lock);
        m_reporter = nullptr;
    }

private:
    win::CriticalSection m_lock;
    CStatReporter* m_reporter;
};

CStatReporter::CStatReporter(StatContext context)
    : m_bGathered(false), m_bInternetCafe(false), m_bAutoRun(false), m_nInstallType(0), m_bActiveSent(false),
      m_context(std::move(context)), m_link(std::make_shared<CReporterLink>(this)) {}

CStatReporter::~CStatReporter() { m_link->Cut(); }

void CStatReporter::GatherInstallInfo() {
    win::ScopedLock guard(m_lock);
    if (m_bGathered) return;
    m_bGathered = true;
    LoadInstallRecord(m_strGuid, m_strInstallTime, m_nInstallType);
    if (m_nGivenInstallType >= 0) m_nInstallType = m_nGivenInstallType;
    m_bAutoRun = HasAutoRunSwitch();
    // The address lookup first: the network wait overlaps the local probes.
    QueueDownload(m_context.ipEchoUrl, DL_PUBLIC_ADDRESS, L"GetIpAddress");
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
    QueueDownload(ComposeStatUrl(TARNLET_STAT_SITE, TARNLET_STAT_ITEM,
                                 SharedValues(*this, m_context.settings, m_nInstallType == 1 ? 3 : 2)),
                  DL_INSTALL_REPORT, L"InstallStat.tmp");
}

void CStatReporter::ReportActive() {
    win::ScopedLock guard(m_lock);
    if (m_bActiveSent || !GatheredWithAddress(*this, REPORT_ACTIVE)) return;
    m_bActiveSent = true;
    QueueDownload(
        ComposeStatUrl(TARNLET_STAT_SITE, TARNLET_STAT_ITEM, SharedValues(*this, m_context.settings, m_bAutoRun ? 4 : 5)),
        DL_ACTIVE_REPORT, L"ActiveStat.tmp");
}

void CStatReporter::ReportUninstall() {
    win::ScopedLock guard(m_lock);
    if (!GatheredWithAddress(*this, REPORT_UNINSTALL)) return;
    std::wstring today = FormatLocalTime(L"%Y-%m-%d", static_cast<long long>(_time64(nullptr)));
    StatValues v = SharedValues(*this, m_context.settings, 6);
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

void CStatReporter::QueueDownload(const std::wstring& url, int kind, const std::wstring& fileName) {
    CHttpDownloader* downloader = m_context.downloader;
    if (!downloader) return;
    if (!downloader->IsStarted()) downloader->Start();
    DownloadRequest request;
    request.url = url;
    request.target = GetTempFolder() + fileName;
    request.kind = kind;
    request.nameFromUrl = fileName.empty() ? 1 : 0;
    request.deleteOnFailure = 1;
    // The IP-echo page and the statistics service answer with a few lines.
    request.SetLimits(kTextReply);
    request.onFinished = [link = m_link, kind, url](const DownloadOutcome& outcome) {
        link->Reach([&](CStatReporter& r) { r.OnReplyFinished(kind, url, outcome.file, outcome.code); });
    };
    downloader->AddRequest(request);
}

void CStatReporter::OnReplyFinished(int kind, const std::wstring& url, const std::wstring& file, int result) {
    switch (kind) {
    case DL_PUBLIC_ADDRESS: {
        std::wstring address;
        bool found = false;
        if (result == DL_OK && ::GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
            found = ReadPublicAddressReply(file, address);
            // Read once; nothing else wants it, and a large reply would stay behind.
            ::DeleteFileW(file.c_str());
        }
        // "ok" only for a reply that held an address; never the address itself.
        LogEvent(result == DL_OK && !found ? DownloadOutcomeText(kind, url, L"the reply held no address")
                                           : DownloadFinishedText(kind, result, url));
        OnPublicAddress(found ? address : L"error");
        break;
    }
    case DL_INSTALL_REPORT:
    case DL_UNINSTALL_REPORT:
        LogDownloadFinished(kind, result, url);
        // Nothing reads a report's reply; a failed one is gone already.
        if (result == DL_OK) ::DeleteFileW(file.c_str());
        if (m_context.reportRunFinished) m_context.reportRunFinished();
        break;
    case DL_ACTIVE_REPORT:
        LogDownloadFinished(kind, result, url);
        if (result == DL_OK) ::DeleteFileW(file.c_str());
        break;
    default:
        break;
    }
}
