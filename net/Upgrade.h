// The version check and the upgrade, and the completion callback of every
// download of the launcher.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/DownloadKind.h"
#include "net/HttpDownloader.h"

struct LaunchSettings;

// What the global module, which owns all of it, hands the upgrade when it starts
// it. The hooks run on the worker thread that has the news.
struct UpgradeContext {
    LaunchSettings* settings = nullptr;
    CHttpDownloader* downloader = nullptr;
    // Passed to every download's callback: the owner of the requests.
    void* userData = nullptr;
    // The window the offer's box belongs to (the login window).
    std::function<HWND()> ownerWindow;
    // A version file was read: the version it names.
    std::function<void(const std::wstring& version)> versionFound;
    // The offer's box was closed: the upgrade to `version`, whose installer must
    // have the signed SHA-256, starts.
    std::function<void(const std::wstring& version, const std::wstring& installerSha256)> offerAccepted;
    // The installer download has got further (percent, each step once).
    std::function<void(int percent)> upgradeProgress;
    // The installer could not be had or started: a DL_ERR_* or a kUpgrade* code.
    std::function<void(int code)> upgradeFailed;
    // The installer runs: the launcher ends.
    std::function<void()> installerStarted;
    // The installer was started kMaxUpgradeAttempts times for `version` and it never
    // took: once per version, the player is told where to get it instead.
    std::function<void(const std::wstring& version)> officialSiteOffer;
    // A finished download of another kind (the statistics reports').
    std::function<void(int kind, int result, const DownloadRequest& request)> otherDownloadFinished;
};
// Before the first download; the context stays as long as the process.
void StartUpgrade(const UpgradeContext& context);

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
// The installer ended for a reason that is not the new version's (no room on the
// disk): its attempt does not count against the limit.
void ForgetLastAttempt();

// Reads the fetched version file; asks the user and fetches the installer when an
// upgrade is due and the file carries the maker's valid signature.
void CheckVersionFile(const DownloadRequest& request);
// Queues the installer download; `cancel` ends it from the UI thread.
void RequestUpgrader(std::shared_ptr<CDownloadCancel> cancel);
// Starts the fetched installer when its SHA-256 is the signed one, and then only
// remembers its version; true when it runs. Else `failure` (when given) says why:
// kUpgradeBadInstaller or kUpgradeNotStarted (net/UpgradeTexts.h).
bool LaunchUpgrader(const DownloadRequest& request, int* failure = nullptr);
// DL_UPGRADER events of OnDownloadComplete.
int OnUpgraderEvent(int event, int value, intptr_t extra);
// Deletes the installer a killed run may have left, when this run fetches none.
void DeleteLeftoverUpgrader();

// Whether the version file's signature, made with `publicKey`, covers its version,
// range and installer hash.
bool IsVersionFileSigned(const std::wstring& publicKey, const std::wstring& currentVersion,
                         const std::wstring& upgradeRange, const std::wstring& installerSha256,
                         const std::wstring& signature);

// The process-wide once-only flag, for tests that need a second check.
void ResetVersionCheckForTesting();
