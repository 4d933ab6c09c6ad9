#include "net/UpgradeLog.h"

#include "app/Brand.h"
#include "net/VersionRules.h"
#include "state/LogText.h"

std::wstring DownloadResultText(int result) {
    switch (result) {
    case 0: return L"ok";
    case -1: return L"stopped";
    case -2: return L"no connection";
    case -3: return L"request failed";
    case -4: return L"HTTP error status";
    case -5: return L"file not created";
    case -6: return L"read failed";
    case -7: return L"write failed";
    case -8: return L"larger than its limit";
    default: return L"result " + std::to_wstring(result);
    }
}

// The kinds of net/Upgrade.h.
std::wstring DownloadKindText(int kind) {
    switch (kind) {
    case 0: return L"version file";
    case 1: return L"upgrade download";
    case 2: return L"public address";
    case 3: return L"install report";
    case 4: return L"uninstall report";
    case 5: return L"active report";
    default: return L"download kind " + std::to_wstring(kind);
    }
}

std::wstring DownloadOutcomeText(int kind, const std::wstring& url, const std::wstring& outcome) {
    return DownloadKindText(kind) + L" " + AddressWithoutQuery(url) + L": " + outcome;
}

std::wstring DownloadFinishedText(int kind, int result, const std::wstring& url) {
    return DownloadOutcomeText(kind, url, DownloadResultText(result));
}

std::wstring VersionCheckText(const std::wstring& currentVersion, const std::wstring& lastUpgradeVersion,
                              const std::wstring& upgradeRange, bool isSigned) {
    std::wstring text = L"version check: file version \"" + currentVersion.substr(0, 40) + L"\", " +
                        (isSigned ? L"signed" : L"not signed") + L", ";
    int number = VersionNumber(currentVersion);
    if (number == 0) return text + L"not due: no usable version";
    if (number <= LAUNCHER_VERSION) return text + L"not due: not newer than this launcher's " + std::to_wstring(LAUNCHER_VERSION);
    if (VersionNumber(lastUpgradeVersion) >= number)
        return text + L"not due: already started once (last upgrade \"" + lastUpgradeVersion.substr(0, 40) + L"\")";
    if (!IsInUpgradeRange(upgradeRange))
        return text + L"not due: " + std::to_wstring(LAUNCHER_VERSION) + L" is outside the upgrade range";
    if (!isSigned) return text + L"not offered: newer, but without a valid signature";
    return text + L"due: upgrade offered";
}
