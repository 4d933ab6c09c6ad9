// What the progress window says during an upgrade; no Windows calls.
#pragma once

#include <string>

// The end of an installer download that is no download result: the file arrived but
// is not the signed one (or cannot be read to check it).
constexpr int kUpgradeBadInstaller = 1;
// The signed installer arrived but could not be started (CreateProcessW failed).
constexpr int kUpgradeNotStarted = 2;

// "正在下载新版本 2.0.0.1"
std::wstring UpgradeDownloadingText(const std::wstring& version);
// "已完成 37%", the percent held to 0..100.
std::wstring UpgradePercentText(int percent);
// "新版本 2.0.0.1 下载失败", or "新版本 2.0.0.1 安装失败" when it arrived but did not start.
std::wstring UpgradeFailedText(const std::wstring& version, int code);
// Why, in plain words, for a download result (DL_ERR_*) or a kUpgrade* code.
std::wstring UpgradeFailureReason(int code);
