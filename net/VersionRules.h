// The version decision and what the maker signs; no Windows calls.
#pragma once

#include <string>

// A dotted version as the number of its digits: "2.0.0.1" is 2001 (ParseInt of the
// text without its dots, so leading digits only, and 0 for none). The login address,
// the reports and upgraderange use this form.
int VersionNumber(const std::wstring& dotted);

// Whether that number would not compare as the version does: among the digits it is
// read from, two belong to one part ("2.0.0.10" gives 20010, above 2.0.1.0's 2010), or
// they come from more than four parts. Only four parts of one digit each are made.
bool IsMalformedVersion(const std::wstring& dotted);

// Whether a launcher's number lies in an upgrade range: numbers and lower-upper
// ranges separated by commas; an empty range means every launcher.
bool IsInUpgradeRange(const std::wstring& range, int launcher);
// The same for this launcher.
bool IsInUpgradeRange(const std::wstring& range);

// How often in all the installer may be started for one version that then does not
// take (the launcher still below it at the next start).
constexpr int kMaxUpgradeAttempts = 3;

// What the version decision makes of a version file's newest version, and why.
enum class UpgradeVerdict {
    NoVersion,       // no number in it
    Malformed,       // a part of more than one digit, or more than four parts
    NotNewer,        // not newer than the launcher
    OutOfRange,      // the launcher is outside the upgrade range
    AlreadyStarted,  // the installer was started for a newer version
    AttemptsUsed,    // started kMaxUpgradeAttempts times for it, and it never took
    Due,             // newer than anything the installer was started for
    DueAgain,        // started for it before, but the launcher is still below it
};

// The decision for `launcher`, given the last version the installer was started for
// and how many times it was (`attempts`, read as 1 when not known).
UpgradeVerdict DecideUpgrade(const std::wstring& currentVersion, const std::wstring& lastUpgradeVersion,
                             int attempts, const std::wstring& upgradeRange, int launcher);
inline bool IsOffered(UpgradeVerdict verdict) {
    return verdict == UpgradeVerdict::Due || verdict == UpgradeVerdict::DueAgain;
}

// How many times the installer will have been started for `startedVersion` once it
// starts now: one more than remembered for the same version, else 1.
int UpgradeAttemptAfter(const std::wstring& lastUpgradeVersion, int attempts, const std::wstring& startedVersion);

// Whether a version is at least the highest one ever seen in a validly signed
// version file: an older signed file replayed together with its installer is never
// offered. Nothing remembered yet (empty, no number, malformed) holds nothing back.
bool IsAtLeastHighestSigned(const std::wstring& currentVersion, const std::wstring& highestSigned);

// The highest signed version to remember after seeing a version file: raised only by
// a validly signed, well-formed file with a greater number.
std::wstring HighestSignedAfter(const std::wstring& highestSigned, const std::wstring& currentVersion,
                                bool validlySigned);

// The decision for one version file, made once: whether an upgrade is offered and
// its log line are both read from it.
struct VersionDecision {
    // What it was made from.
    int launcher = 0;
    std::wstring currentVersion;
    std::wstring lastUpgradeVersion;
    int attempts = 1;
    std::wstring highestSigned;  // the highest signed version seen before this file
    // What it found.
    bool validlySigned = false;
    UpgradeVerdict verdict = UpgradeVerdict::NoVersion;  // why it is due or not
    bool replay = false;  // below highestSigned, as an older signed file sent again is
    std::wstring highestSignedAfter;  // the highest signed version to remember now
    // What the check that read the file adds: the installer's signed SHA-256, and
    // whether the player is to hear, once, where to get a version whose last
    // attempt failed.
    std::wstring installerSha256;
    bool officialSiteDue = false;

    bool Due() const { return IsOffered(verdict); }
    bool Offered() const { return validlySigned && Due() && !replay; }
};

// DecideUpgrade and the replay rule together, for `launcher`, given LastUpgrade.ini's
// three values and whether the file carries the maker's valid signature.
VersionDecision DecideVersionFile(const std::wstring& currentVersion, const std::wstring& upgradeRange,
                                  const std::wstring& lastUpgradeVersion, int attempts,
                                  const std::wstring& highestSigned, bool validlySigned, int launcher);

// What the maker signs: currentversion, a line feed, upgraderange, a line feed,
// installersha256, as UTF-8.
std::string SignedVersionText(const std::wstring& currentVersion, const std::wstring& upgradeRange,
                              const std::wstring& installerSha256);
