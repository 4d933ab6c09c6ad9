/*
 * Builds the diagnostic log's wording for downloads and version checks as plain strings and writes
 * nothing itself. A finished download's line is put together in steps: the result code becomes an
 * outcome, then the kind and the address go in front of it. The version check's line reads a
 * decision already made, so nothing is decided again here.
 */
#include "net/UpgradeLog.h"

#include <algorithm>

#include "net/VersionRules.h"
#include "state/Brand.h"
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
    case -9: return L"timed out";
    default: return L"result " + std::to_wstring(result);
    }
}

// The kinds of net/Upgrade.h.
std::wstring DownloadKindText(int kind) {
    // The numbers are written out, so a kind added or renumbered elsewhere needs the same change
    // here; an unlisted 9 reads "download kind 9".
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

std::wstring VersionCheckText(const VersionDecision& d) {
    // The cut at 40 characters keeps an overlong version from swelling the line; a shorter or
    // empty one passes whole.
    std::wstring text = L"version check: file version \"" + d.currentVersion.substr(0, 40) + L"\", " +
                        (d.validlySigned ? L"signed" : L"not signed") + L", ";
    const std::wstring last = L"\"" + d.lastUpgradeVersion.substr(0, 40) + L"\"";
    const std::wstring self = std::to_wstring(d.launcher);
    // Verdicts that are not due return from here. The two due ones break out, because signature
    // and replay can still hold the offer back.
    switch (d.verdict) {
    case UpgradeVerdict::NoVersion: return text + L"not due: no usable version";
    case UpgradeVerdict::Malformed: return text + L"not due: malformed version, a part of more than one digit or more than four parts";
    case UpgradeVerdict::NotNewer: return text + L"not due: not newer than this launcher's " + self;
    case UpgradeVerdict::OutOfRange: return text + L"not due: " + self + L" is outside the upgrade range";
    case UpgradeVerdict::AlreadyStarted: return text + L"not due: already started once (last upgrade " + last + L")";
    case UpgradeVerdict::AttemptsUsed:
        return text + L"not due: the upgrade to " + last + L" did not take in " + std::to_wstring(kMaxUpgradeAttempts) +
               L" attempts, not offered again";
    case UpgradeVerdict::Due:
    case UpgradeVerdict::DueAgain:
        break;
    }
    // With the replay test after it, this mirrors Offered(): a line past both returns belongs to
    // an upgrade that is offered.
    if (!d.validlySigned) return text + L"not offered: newer, but without a valid signature";
    if (d.replay)
        return text + L"not offered: older than the signed \"" + d.highestSigned.substr(0, 40) + L"\" seen before";
    // The count covers earlier starts, so the coming one is one more: 2 gives "attempt 3 of 3",
    // and 0 is read as 1, giving "attempt 2 of 3".
    if (d.verdict == UpgradeVerdict::DueAgain)
        return text + L"due: the upgrade to " + last + L" did not take, offered again (attempt " +
               std::to_wstring(std::max(d.attempts, 1) + 1) + L" of " + std::to_wstring(kMaxUpgradeAttempts) + L")";
    return text + L"due: upgrade offered";
}
