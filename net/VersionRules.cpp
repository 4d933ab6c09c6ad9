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
    if (i < n && (dotted[i] == L'+' || dotted[i] == L'-')) ++i;
    int parts = 0;
    bool inPart = false;
    for (; i < n; ++i) {
        if (dotted[i] == L'.') {
            inPart = false;
            continue;
        }
        if (dotted[i] < L'0' || dotted[i] > L'9') break;
        if (inPart || ++parts > 4) return true;
        inPart = true;
    }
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
        if (bounds.size() != 2) continue;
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
    if (started == 0 || ComparableNumber(lastUpgradeVersion) != started) return 1;
    // Held to the most there can be: a damaged count does not overflow.
    return (attempts < 1 ? 1 : attempts > kMaxUpgradeAttempts ? kMaxUpgradeAttempts : attempts) + 1;
}

bool IsAtLeastHighestSigned(const std::wstring& currentVersion, const std::wstring& highestSigned) {
    return !IsMalformedVersion(currentVersion) && VersionNumber(currentVersion) >= ComparableNumber(highestSigned);
}

std::wstring HighestSignedAfter(const std::wstring& highestSigned, const std::wstring& currentVersion,
                                bool validlySigned) {
    if (!validlySigned || IsMalformedVersion(currentVersion) ||
        VersionNumber(currentVersion) <= ComparableNumber(highestSigned))
        return highestSigned;
    return currentVersion;
}

std::string SignedVersionText(const std::wstring& currentVersion, const std::wstring& upgradeRange,
                              const std::wstring& installerSha256) {
    return Utf8Encode(currentVersion) + '\n' + Utf8Encode(upgradeRange) + '\n' + Utf8Encode(installerSha256);
}

bool Base64Decode(const std::wstring& text, std::vector<unsigned char>& out) {
    out.clear();
    unsigned long buffer = 0;
    int bits = 0, padding = 0, symbols = 0;
    for (wchar_t c : text) {
        if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') continue;
        int v;
        if (c >= L'A' && c <= L'Z') v = c - L'A';
        else if (c >= L'a' && c <= L'z') v = c - L'a' + 26;
        else if (c >= L'0' && c <= L'9') v = c - L'0' + 52;
        else if (c == L'+') v = 62;
        else if (c == L'/') v = 63;
        else if (c == L'=') {
            ++padding;
            ++symbols;
            continue;
        } else return false;
        if (padding) return false;  // data after padding
        ++symbols;
        buffer = (buffer << 6) | static_cast<unsigned long>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
        }
    }
    if (symbols % 4 != 0 || padding > 2) return false;
    if ((buffer & ((1UL << bits) - 1)) != 0) return false;  // non-zero leftover bits
    return true;
}

namespace {
// One DER INTEGER at `p`, as a big-endian unsigned value of at most 32 bytes.
bool ReadInteger(const std::vector<unsigned char>& der, size_t& p, std::vector<unsigned char>& value) {
    if (p + 2 > der.size() || der[p] != 0x02) return false;
    size_t len = der[p + 1];
    p += 2;
    if (len == 0 || len > 33 || p + len > der.size()) return false;
    if (der[p] & 0x80) return false;                          // negative
    if (len > 1 && der[p] == 0 && !(der[p + 1] & 0x80)) return false;  // not minimal
    size_t start = p, end = p + len;
    while (start < end - 1 && der[start] == 0) ++start;
    if (end - start > 32) return false;
    value.assign(32 - (end - start), 0);
    value.insert(value.end(), der.begin() + static_cast<long>(start), der.begin() + static_cast<long>(end));
    p = end;
    return true;
}
}  // namespace

bool DerSignatureToP256(const std::vector<unsigned char>& der, std::vector<unsigned char>& raw) {
    raw.clear();
    if (der.size() < 8 || der[0] != 0x30) return false;
    size_t len = der[1];
    if (len & 0x80 || len + 2 != der.size()) return false;  // P-256 signatures are short-form
    size_t p = 2;
    std::vector<unsigned char> r, s;
    if (!ReadInteger(der, p, r) || !ReadInteger(der, p, s) || p != der.size()) return false;
    raw = r;
    raw.insert(raw.end(), s.begin(), s.end());
    return true;
}
