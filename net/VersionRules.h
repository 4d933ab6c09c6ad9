// The version decision and the signed version file's parts; no Windows calls.
#pragma once

#include <string>
#include <vector>

// A dotted version as the number of its digits: "2.0.0.1" is 2001 (ParseInt of the
// text without its dots, so leading digits only, and 0 for none).
int VersionNumber(const std::wstring& dotted);

// Whether this launcher's number lies in an upgrade range: numbers and lower-upper
// ranges separated by commas; an empty range means every launcher.
bool IsInUpgradeRange(const std::wstring& range);

// Whether the version file's newest version is to be offered: newer than this
// launcher, newer than the last one the upgrader was started for, and in range.
bool IsUpgradeDue(const std::wstring& currentVersion, const std::wstring& lastUpgradeVersion,
                  const std::wstring& upgradeRange);

// Whether a version is at least the highest one ever seen in a validly signed
// version file: an older signed file replayed together with its installer is never
// offered. Nothing remembered yet (empty, or no number) holds nothing back.
bool IsAtLeastHighestSigned(const std::wstring& currentVersion, const std::wstring& highestSigned);

// The highest signed version to remember after seeing a version file: raised only by
// a validly signed file with a greater number.
std::wstring HighestSignedAfter(const std::wstring& highestSigned, const std::wstring& currentVersion,
                                bool validlySigned);

// What the maker signs: currentversion, a line feed, upgraderange, a line feed,
// installersha256, as UTF-8.
std::string SignedVersionText(const std::wstring& currentVersion, const std::wstring& upgradeRange,
                              const std::wstring& installerSha256);

// Standard base64 (with padding, white space ignored); false for anything else.
bool Base64Decode(const std::wstring& text, std::vector<unsigned char>& out);

// A DER-encoded ECDSA signature (SEQUENCE of two INTEGERs) as the 64-byte r||s that
// CNG verifies for P-256; false when it is not exactly that.
bool DerSignatureToP256(const std::vector<unsigned char>& der, std::vector<unsigned char>& raw);
