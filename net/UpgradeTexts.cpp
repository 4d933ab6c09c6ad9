/*
 * Turns versions, percentages and failure codes into the Chinese texts the player reads during an
 * upgrade. Download results are zero or negative and the kUpgrade* codes positive, so one int
 * carries either and a single switch can explain both. The installer's own report enters as a
 * command line switch and becomes one of these codes.
 */
#include "net/UpgradeTexts.h"

#include "state/StringUtil.h"

std::wstring UpgradeOfferText(const std::wstring& version) { return L"检测到最新版本[" + version + L"]，确认更新！"; }

const wchar_t kUpgradeOfferTitle[] = L"升级提醒";

std::wstring UpgradeDownloadingText(const std::wstring& version) { return L"正在下载新版本 " + version; }

std::wstring UpgradePercentText(int percent) {
    // Held to the range at both ends: -1 reads as 0% and 130 as 100%.
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    return L"已完成 " + std::to_wstring(percent) + L"%";
}

std::wstring UpgradeFailedText(const std::wstring& version, int code) {
    // A file that failed its check (kUpgradeBadInstaller) is not listed, so it reads as a failed
    // download; kUpgradeNotStarted reads as a failed installation.
    bool install = code == kUpgradeNotStarted || code == kUpgradeNotSaved || IsInstallerFailure(code);
    const std::wstring what = install ? L"安装失败" : L"下载失败";
    // A failure at the start may not know the version.
    return version.empty() ? L"新版本" + what : L"新版本 " + version + L" " + what;
}

std::wstring UpgradeFailureReason(int code) {
    // The download results of the worker (net/HttpDownloader.h), by number.
    switch (code) {
    case -2:  // DL_ERR_CONNECT
        return L"连不上下载服务器，请检查网络后再试。";
    case -3:  // DL_ERR_REQUEST
    case -6:  // DL_ERR_READ
        return L"下载中断了，请检查网络后再试。";
    case -4:  // DL_ERR_HTTP
        return L"下载服务器出错，请稍后再试。";
    case -5:  // DL_ERR_CREATE_FILE
    case -7:  // DL_ERR_WRITE
        return L"无法保存新版本，请检查磁盘空间后再试。";
    case -8:  // DL_ERR_SIZE
        return L"下载的文件大小不对，已删除，请稍后再试。";
    case -9:  // DL_ERR_TIMEOUT
        return L"下载太慢，已停止，请检查网络后再试。";
    case kUpgradeBadInstaller:
        return L"下载的文件校验失败，已删除，请稍后再试。";
    case kUpgradeNotStarted:
        return L"安装程序无法启动，已删除，请稍后再试。";
    case kUpgradeNotSaved:
        return L"无法记下这次升级，安装没有开始，请检查磁盘。";
    case kUpgradeNoSpace:
        return L"磁盘空间不足，请清理磁盘后再试。";
    case kUpgradeFilesNotReplaced:
        return L"文件被占用，已恢复原来的版本，请稍后再试。";
    case kUpgradeInstallerError:
        return L"安装没有完成，已恢复原来的版本，请稍后再试。";
    // Also takes -1, a stopped download, and codes not listed above.
    default:
        return L"下载没有完成，请稍后再试。";
    }
}

bool IsInstallerFailure(int code) {
    return code == kUpgradeNoSpace || code == kUpgradeFilesNotReplaced || code == kUpgradeInstallerError;
}

int UpgradeFailureFromCommandLine(const std::wstring& commandLine) {
    const std::optional<std::wstring> reason = CommandLineSwitchValue(commandLine, L"/upgradefailed=");
    // No switch means no failure to report, which is different from a switch with an unknown
    // reason.
    if (!reason) return 0;
    if (*reason == L"nospace") return kUpgradeNoSpace;
    if (*reason == L"files") return kUpgradeFilesNotReplaced;
    // Any other value still reports a failure: "/upgradefailed=other" gives 6, never 0.
    return kUpgradeInstallerError;
}

std::wstring UpgradeOfficialSiteHeadline(const std::wstring& version) {
    return L"新版本 " + version + L" 没能自动安装";
}

std::wstring UpgradeOfficialSiteText() { return L"请到官网下载新版本：点这里打开官网"; }
