// The version check and the upgrade, and the completion callback of every
// download of the launcher.
#pragma once

#include <cstdint>
#include <string>

#include "net/HttpDownloader.h"

class CGlobalModule;

enum DownloadKind {
    DL_VERSION_FILE = 0,
    DL_UPGRADER = 1,
    DL_PUBLIC_ADDRESS = 2,
    DL_INSTALL_REPORT = 3,
    DL_UNINSTALL_REPORT = 4,
    DL_ACTIVE_REPORT = 5,
};

// Once per process: fetches the version file into the upgrade folder.
void RequestVersionFile();
// On a worker thread; userData is the global module.
int OnDownloadComplete(void* userData, int kind, int event, int value, intptr_t extra);

// What LastUpgrade.ini remembers: the version the installer was last started for,
// how many times it was started for it, and the highest validly signed version seen.
struct LastUpgradeRecord {
    std::wstring version;
    int attempts = 1;
    std::wstring highestSigned;
};
LastUpgradeRecord ReadLastUpgrade();

// Reads the fetched version file; asks the user and fetches the installer when an
// upgrade is due and the file carries the maker's valid signature.
void CheckVersionFile(const DownloadRequest& request);
void RequestUpgrader(CGlobalModule* module);
// Starts the fetched installer when its SHA-256 is the signed one, and then only
// remembers its version; true when it runs. Else `failure` (when given) says why:
// kUpgradeBadInstaller or kUpgradeNotStarted (net/UpgradeTexts.h).
bool LaunchUpgrader(const DownloadRequest& request, int* failure = nullptr);
// Deletes the installer a killed run may have left, when this run fetches none.
void DeleteLeftoverUpgrader();

// Whether the version file's signature, made with `publicKey`, covers its version,
// range and installer hash.
bool IsVersionFileSigned(const std::wstring& publicKey, const std::wstring& currentVersion,
                         const std::wstring& upgradeRange, const std::wstring& installerSha256,
                         const std::wstring& signature);

// The process-wide once-only flag, for tests that need a second check.
void ResetVersionCheckForTesting();
