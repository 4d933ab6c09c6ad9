#include "net/UpgradeTexts.h"

std::wstring UpgradeDownloadingText(const std::wstring& version) { return L"正在下载新版本 " + version; }

std::wstring UpgradePercentText(int percent) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    return L"已完成 " + std::to_wstring(percent) + L"%";
}

std::wstring UpgradeFailedText(const std::wstring& version, int code) {
    return L"新版本 " + version + (code == kUpgradeNotStarted ? L" 安装失败" : L" 下载失败");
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
    default:
        return L"下载没有完成，请稍后再试。";
    }
}
