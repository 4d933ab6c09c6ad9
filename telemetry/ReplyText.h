// Reading the IP-echo page's reply and composing the report addresses; no Windows
// calls.
#pragma once

#include <string>

// The address in a reply read as text: the first line holding "[", "]" and "IP"
// gives the text after its first "[" up to its first "]" (to the line's end when
// that "]" comes first). CR LF counts as LF and 0x1A ends the text. False when no
// line qualifies or the address is empty.
bool FindPublicAddress(const std::string& reply, std::string& address);

// The values of one statistics report, in the order of the query.
struct StatValues {
    int eventCode = 0;
    std::wstring refer;
    std::wstring uid;
    std::wstring guid;
    std::wstring fingerprint;
    bool internetCafe = false;
    std::wstring userIp;
    int launcherVersion = 0;
};

// "<statSite>/controller/istat.controller.php?item=..&...&browser_type=..", every
// value percent-encoded, so none can add or change a parameter.
std::wstring ComposeStatUrl(const std::wstring& statSite, const std::wstring& item, const StatValues& values);
// The same followed by "&position=..&ext_7=..".
std::wstring ComposeUninstallStatUrl(const std::wstring& statSite, const std::wstring& item, const StatValues& values,
                                     int position, const std::wstring& installDate);
// Uninstall values from the install time and today's "%Y-%m-%d": position 1 when
// the install time holds today's date, else 2; the install date is its first ten
// characters without "-".
int UninstallPosition(const std::wstring& installTime, const std::wstring& today);
std::wstring InstallDate(const std::wstring& installTime);
