/*
 * Finds the address in an IP-echo reply and composes the statistics URLs, working on strings
 * alone. Both kinds of URL come from Query, so a parameter changed there changes in both, and the
 * uninstall form only appends two more.
 */
#include "telemetry/ReplyText.h"

#include "state/StringUtil.h"

bool FindPublicAddress(const std::string& reply, std::string& address) {
    // Text mode: 0x1A ends the text, CR LF is one line feed.
    std::string text = reply.substr(0, reply.find('\x1A'));
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (end < text.size() && !line.empty() && line.back() == '\r') line.pop_back();
        size_t open = line.find('['), close = line.find(']'), ip = line.find("IP");
        if (open != std::string::npos && close != std::string::npos && ip != std::string::npos) {
            // "IP: [abc]" gives "abc". When the first "]" stands before the "[", the rest of the
            // line is taken.
            address = close > open ? line.substr(open + 1, close - open - 1) : line.substr(open + 1);
            // The first line with all three marks decides; empty brackets end the search with
            // false.
            return !address.empty();
        }
        if (end >= text.size()) break;
        start = end + 1;
    }
    return false;
}

namespace {
// Text values are percent-encoded, but statSite goes in unchanged and must already be a usable URL
// prefix.
std::wstring Query(const std::wstring& statSite, const std::wstring& item, const StatValues& v) {
    return statSite + L"/controller/istat.controller.php?item=" + PercentEncode(item) +
           L"&platform=quovinet&game_id=205&ext_1=" + std::to_wstring(v.eventCode) +
           L"&ext_2=" + PercentEncode(v.refer) + L"&ext_3=" + PercentEncode(v.uid) +
           L"&ext_4=" + PercentEncode(v.guid) + L"&ext_5=" + PercentEncode(v.fingerprint) +
           L"&ext_6=" + (v.internetCafe ? L"1" : L"2") + L"&user_ip=" + PercentEncode(v.userIp) +
           L"&browser_type=" + std::to_wstring(v.launcherVersion);
}
}  // namespace

std::wstring ComposeStatUrl(const std::wstring& statSite, const std::wstring& item, const StatValues& values) {
    return Query(statSite, item, values);
}

std::wstring ComposeUninstallStatUrl(const std::wstring& statSite, const std::wstring& item, const StatValues& values,
                                     int position, const std::wstring& installDate) {
    return Query(statSite, item, values) + L"&position=" + std::to_wstring(position) + L"&ext_7=" +
           PercentEncode(installDate);
}

int UninstallPosition(const std::wstring& installTime, const std::wstring& today) {
    // An empty today is found in any text and gives 1.
    return installTime.find(today) != std::wstring::npos ? 1 : 2;
}

// "2024-03-05 14:07:09" becomes "20240305", and empty text stays empty.
std::wstring InstallDate(const std::wstring& installTime) { return ReplaceAll(installTime.substr(0, 10), L"-", L""); }
