// The install, uninstall and first-run reports to the statistics service. The
// reports wait for the public address, which a worker thread delivers.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "build_config.h"
#include "win/Lock.h"

class CHttpDownloader;
class CReporterLink;
struct LaunchSettings;

// What the global module, which owns all of it, hands the reporter as it builds it.
struct StatContext {
    const LaunchSettings* settings = nullptr;
    CHttpDownloader* downloader = nullptr;
    // The page that tells the machine's public address.
    std::wstring ipEchoUrl = TARNLET_IPECHO_URL;
    // On a worker thread: an install or uninstall report has been answered (or has
    // failed), so a report-only run ends.
    std::function<void()> reportRunFinished;
};

enum ReportKind {
    REPORT_INSTALL = 0,
    REPORT_UNINSTALL = 1,
    REPORT_ACTIVE = 2,
};

class CStatReporter {
public:
    explicit CStatReporter(StatContext context);
    // Its requests' completions that come later find it gone; one under way is
    // waited for.
    ~CStatReporter();
    CStatReporter(const CStatReporter&) = delete;
    CStatReporter& operator=(const CStatReporter&) = delete;

    void ReportInstall();
    // The install type the installer handed over (0 or 1), which the report carries
    // even when the settings could not keep it; -1: the settings' value.
    void SetGivenInstallType(int installType);
    void ReportUninstall();
    void ReportActive();
    void GatherInstallInfo();
    void OnPublicAddress(const std::wstring& text);
    void DispatchPending();

    std::vector<int> m_pending;
    bool m_bGathered;
    std::wstring m_strGuid;
    bool m_bInternetCafe;
    bool m_bAutoRun;
    std::wstring m_strFingerprint;
    std::wstring m_strUserIp;
    std::wstring m_strInstallTime;
    int m_nInstallType;
    int m_nGivenInstallType = -1;
    bool m_bActiveSent;

private:
    // One GET request to the download worker; the reply goes to the temporary folder,
    // and its end comes back here (DL_PUBLIC_ADDRESS to DL_ACTIVE_REPORT).
    void QueueDownload(const std::wstring& url, int kind, const std::wstring& fileName);
    void OnReplyFinished(int kind, const std::wstring& url, const std::wstring& file, int result);

    const StatContext m_context;
    // Every operation holds it: the address arrives on a worker thread while the
    // main thread reports.
    win::CriticalSection m_lock;
    // What the requests' completions reach this reporter through.
    std::shared_ptr<CReporterLink> m_link;
};
