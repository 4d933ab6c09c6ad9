/*
 * Decides whether a version file leads to an upgrade, using only the values passed in.
 * DecideVersionFile runs DecideUpgrade for the verdict, then compares with the highest signed
 * version and works out which one to remember next. Versions are compared as the number of their
 * digits, which is only sound with one digit per part, so IsMalformedVersion guards those
 * comparisons. Storing the remembered values is left to the caller.
 */
#include "net/VersionRules.h"

#include <cwctype>
#include <list>

#include "state/Brand.h"
#include "state/StringUtil.h"

int VersionNumber(const std::wstring& dotted) { return ParseInt(ReplaceAll(dotted, L".", L"")); }

bool IsMalformedVersion(const std::wstring& dotted) {
    // The digits ParseInt reads once the dots are gone: after white space and a sign.
    size_t i = 0, n = dotted.size();
    while (i < n && (dotted[i] == L'.' || std::iswspace(dotted[i]))) ++i;
    // The sign is skipped because it belongs to no part.
    if (i < n && (dotted[i] == L'+' || dotted[i] == L'-')) ++i;
    int parts = 0;
    bool inPart = false;
    for (; i < n; ++i) {
        if (dotted[i] == L'.') {
            inPart = false;
            continue;
        }
        // ParseInt stops at the first other character too, so what follows it cannot make the
        // version malformed.
        if (dotted[i] < L'0' || dotted[i] > L'9') break;
        if (inPart || ++parts > 4) return true;
        inPart = true;
    }
    // Text without digits ends here as well; DecideUpgrade then reports it as NoVersion, its
    // number being 0.
    return false;
}

namespace {
// The number to compare by: nothing (0) for a malformed version.
int ComparableNumber(const std::wstring& dotted) { return IsMalformedVersion(dotted) ? 0 : VersionNumber(dotted); }
}  // namespace

bool IsInUpgradeRange(const std::wstring& range, int launcher) {
    if (range.empty()) return true;
    std::list<std::wstring> pieces;
    SplitString(L',', range, pieces);
    for (const std::wstring& piece : pieces) {
        if (piece.find(L'-') == std::wstring::npos) {
            if (ParseInt(piece) == launcher) return true;
            continue;
        }
        std::list<std::wstring> bounds;
        SplitString(L'-', piece, bounds);
        // A piece without exactly two bounds is skipped, and the pieces after it still count.
        if (bounds.size() != 2) continue;
        // Both bounds are included: "2000-2005" takes in 2000 and 2005. A reversed pair matches no
        // launcher.
        if (ParseInt(bounds.front()) <= launcher && ParseInt(bounds.back()) >= launcher) return true;
    }
    return false;
}

bool IsInUpgradeRange(const std::wstring& range) { return IsInUpgradeRange(range, LAUNCHER_VERSION); }

UpgradeVerdict DecideUpgrade(const std::wstring& currentVersion, const std::wstring& lastUpgradeVersion,
                             int attempts, const std::wstring& upgradeRange, int launcher) {
    if (IsMalformedVersion(currentVersion)) return UpgradeVerdict::Malformed;
    int newest = VersionNumber(currentVersion);
    if (newest == 0) return UpgradeVerdict::NoVersion;
    if (newest <= launcher) return UpgradeVerdict::NotNewer;
    int last = ComparableNumber(lastUpgradeVersion);
    // A malformed remembered version counts as 0, so it cannot block an upgrade here.
    if (last > newest) return UpgradeVerdict::AlreadyStarted;
    if (!IsInUpgradeRange(upgradeRange, launcher)) return UpgradeVerdict::OutOfRange;
    if (last < newest) return UpgradeVerdict::Due;
    // Started for this very version, and the launcher is still below it: that
    // upgrade did not take.
    return (attempts < 1 ? 1 : attempts) >= kMaxUpgradeAttempts ? UpgradeVerdict::AttemptsUsed
                                                                 : UpgradeVerdict::DueAgain;
}

int UpgradeAttemptAfter(const std::wstring& lastUpgradeVersion, int attempts, const std::wstring& startedVersion) {
    int started = ComparableNumber(startedVersion);
    // The test for 0 keeps two unusable versions, which both compare as 0, from passing as the
    // same one.
    if (started == 0 || ComparableNumber(lastUpgradeVersion) != started) return 1;
    // Held to the most there can be: a damaged count does not overflow.
    return (attempts < 1 ? 1 : attempts > kMaxUpgradeAttempts ? kMaxUpgradeAttempts : attempts) + 1;
}

bool IsAtLeastHighestSigned(const std::wstring& currentVersion, const std::wstring& highestSigned) {
    return !IsMalformedVersion(currentVersion) && VersionNumber(currentVersion) >= ComparableNumber(highestSigned);
}

std::wstring HighestSignedAfter(const std::wstring& highestSigned, const std::wstring& currentVersion,
                                bool validlySigned) {
    // An equal number keeps the remembered text, so seeing the same file again changes nothing.
    if (!validlySigned || IsMalformedVersion(currentVersion) ||
        VersionNumber(currentVersion) <= ComparableNumber(highestSigned))
        return highestSigned;
    return currentVersion;
}

VersionDecision DecideVersionFile(const std::wstring& currentVersion, const std::wstring& upgradeRange,
                                  const std::wstring& lastUpgradeVersion, int attempts,
                                  const std::wstring& highestSigned, bool validlySigned, int launcher) {
    VersionDecision d;
    d.launcher = launcher;
    d.currentVersion = currentVersion;
    d.lastUpgradeVersion = lastUpgradeVersion;
    d.attempts = attempts;
    d.highestSigned = highestSigned;
    d.validlySigned = validlySigned;
    // The verdict ignores the signature; Offered() brings the two together, and the log can still
    // tell why.
    d.verdict = DecideUpgrade(currentVersion, lastUpgradeVersion, attempts, upgradeRange, launcher);
    // A malformed version is not called a replay, as its verdict already rules it out.
    d.replay = !IsMalformedVersion(currentVersion) && !IsAtLeastHighestSigned(currentVersion, highestSigned);
    d.highestSignedAfter = HighestSignedAfter(highestSigned, currentVersion, validlySigned);
    return d;
}

std::string SignedVersionText(const std::wstring& currentVersion, const std::wstring& upgradeRange,
                              const std::wstring& installerSha256) {
    // No line feed follows the last field. Any change to order, separators or encoding changes the
    // signed bytes, and existing signatures would no longer match.
    return Utf8Encode(currentVersion) + '\n' + Utf8Encode(upgradeRange) + '\n' + Utf8Encode(installerSha256);
}
