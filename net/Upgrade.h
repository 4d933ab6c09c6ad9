// The version check and the upgrade: the version file fetched and decided on, the
// installer fetched, checked against the signed hash and started.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "net/DownloadKind.h"
#include "net/HttpDownloader.h"
#include "net/VersionRules.h"

struct LaunchSettings;

// What the owner hands the upgrade as it builds it. The hooks run on the worker
// thread that has the news; they must post what the UI is to do.
struct UpgradeHooks {
    // The addresses of the version file and of the installer.
    const LaunchSettings* settings = nullptr;
    CHttpDownloader* downloader = nullptr;
    // The fetched version file was read and decided on (one that could not be
    // fetched is not).
    std::function<void(const VersionDecision& decision)> decided;
    // The installer download has got further (percent, each step once).
    std::function<void(int percent)> progress;
    // The installer download has ended: 0 when the installer runs, else the DL_ERR_*
    // or kUpgrade* code of why not. A cancelled download tells nothing.
    std::function<void(int code)> installerEnded;
};

// What the installer that is asked for must be: the version the offer named and the
// SHA-256 the maker signed for it.
struct InstallerOrder {
    std::wstring version;
    std::wstring sha256;
};

class CUpgrade {
public:
    explicit CUpgrade(UpgradeHooks hooks);
    CUpgrade(const CUpgrade&) = delete;
    CUpgrade& operator=(const CUpgrade&) = delete;

    // Once per process: fetches the version file into the upgrade folder and decides.
    void RequestVersionFile();
    // Queues the installer download; `cancel` ends it from the UI thread.
    void RequestInstaller(const InstallerOrder& order, std::shared_ptr<CDownloadCancel> cancel);
    // The once-only flag, for tests that need a second check.
    void ResetVersionCheckForTesting() { ::InterlockedExchange(&m_bVersionCheckStarted, 0); }

private:
    // Shared with the requests' completions, which may outlive this object.
    std::shared_ptr<const UpgradeHooks> m_hooks;
    volatile LONG m_bVersionCheckStarted = 0;
};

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

// Reads a fetched version file and decides whether the upgrade is offered: only to a
// file that carries the maker's valid signature. Keeps the highest signed version,
// deletes a leftover installer when nothing is offered, and marks the official site
// due once after the last attempt for a version.
VersionDecision CheckVersionFile(const std::wstring& file);
// Starts the fetched installer when its SHA-256 is the order's, once its attempt is
// on record; true when it runs. Else `failure` (when given) says why:
// kUpgradeBadInstaller, kUpgradeNotStarted or kUpgradeNotSaved (net/UpgradeTexts.h).
bool LaunchUpgrader(const std::wstring& installer, const InstallerOrder& order, int* failure = nullptr);
// Deletes the installer a killed run may have left, when this run fetches none.
void DeleteLeftoverUpgrader();

// Whether the version file's signature, made with `publicKey`, covers its version,
// range and installer hash.
bool IsVersionFileSigned(const std::wstring& publicKey, const std::wstring& currentVersion,
                         const std::wstring& upgradeRange, const std::wstring& installerSha256,
                         const std::wstring& signature);
