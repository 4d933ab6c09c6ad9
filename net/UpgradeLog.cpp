#include "net/UpgradeLog.h"

#include "build_config.h"
#include "net/HttpDownloader.h"
#include "net/Upgrade.h"
#include "state/Ini.h"
#include "state/Log.h"
#include "state/Paths.h"

void LogDownloadFinished(int kind, int event, int result, const DownloadRequest* request) {
    if (event != DL_EVENT_FINISHED || !request) return;
    // Its line says what the reply held, once it has been read (telemetry).
    if (kind == DL_PUBLIC_ADDRESS) return;
    LogEvent(DownloadFinishedText(kind, result, request->url));
}

void LogVersionCheck(const std::wstring& versionFile) {
    std::wstring current = GetIniString(L"version", L"currentversion", L"", versionFile);
    std::wstring range = GetIniString(L"version", L"upgraderange", L"", versionFile);
    std::wstring sha = GetIniString(L"version", L"installersha256", L"", versionFile);
    std::wstring signature = GetIniString(L"version", L"signature", L"", versionFile);
    std::wstring last = GetIniString(L"version", L"lastUpgradeVer", L"", GetLastUpgradeIniPath());
    bool isSigned = IsVersionFileSigned(TARNLET_UPDATE_PUBKEY, current, range, sha, signature);
    LogEvent(VersionCheckText(current, last, range, isSigned));
}

bool LogUpgraderStart(bool started) {
    LogEvent(started ? L"upgrade: installer matches the signed hash, started"
                     : L"upgrade: installer missing or not the signed one, not started");
    return started;
}
