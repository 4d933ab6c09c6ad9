// What the progress window says during an upgrade; no Windows calls.
#pragma once

#include <string>

// The end of an installer download that is no download result: the file arrived but
// is not the signed one (or cannot be read to check it).
constexpr int kUpgradeBadInstaller = 1;
// The signed installer arrived but could not be started (CreateProcessW failed).
constexpr int kUpgradeNotStarted = 2;
// The attempt could not be saved, so the installer was not started: an attempt that
// is not on record would not count against the limit.
constexpr int kUpgradeNotSaved = 3;
// What the installer reports when it ended early and started this launcher again
// (its /upgradefailed= switch): no room on the disk for the new files, files it
// could not write or replace, or anything else.
constexpr int kUpgradeNoSpace = 4;
constexpr int kUpgradeFilesNotReplaced = 5;
constexpr int kUpgradeInstallerError = 6;

// The installer's reason from a command line: 0 without the switch; one of the
// three codes above with it (a reason outside the fixed set is an installer error).
int UpgradeFailureFromCommandLine(const std::wstring& commandLine);
// Whether the code is the installer's own report rather than the launcher's.
bool IsInstallerFailure(int code);

// The offer's box: "检测到最新版本[2.0.0.1]，确认更新！" under the title "升级提醒".
std::wstring UpgradeOfferText(const std::wstring& version);
extern const wchar_t kUpgradeOfferTitle[];

// "正在下载新版本 2.0.0.1"
std::wstring UpgradeDownloadingText(const std::wstring& version);
// "已完成 37%", the percent held to 0..100.
std::wstring UpgradePercentText(int percent);
// "新版本 2.0.0.1 下载失败", or "新版本 2.0.0.1 安装失败" when it arrived but did not
// start or install.
std::wstring UpgradeFailedText(const std::wstring& version, int code);
// Why, in plain words, for a download result (DL_ERR_*) or a kUpgrade* code.
std::wstring UpgradeFailureReason(int code);

// After the last attempt for a version: where to get it instead.
std::wstring UpgradeOfficialSiteHeadline(const std::wstring& version);
std::wstring UpgradeOfficialSiteText();
