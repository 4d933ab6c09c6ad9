#include "support/Site.h"

#include <windows.h>

#include <cstdlib>

#include "support/Profile.h"

namespace testing_support {

namespace {
// The harness exports the log's Unix path; Wine maps drive Z: to the root.
std::wstring LogPath() {
    const char* unixPath = std::getenv("TARNLET_SITE_LOG");
    if (!unixPath) return std::wstring();
    std::wstring path = L"Z:";
    for (const char* p = unixPath; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    return path;
}
}  // namespace

std::wstring SiteUrl(const std::wstring& pathAndQuery) { return L"http://127.0.0.1:8731" + pathAndQuery; }

std::vector<std::string> SiteLog() {
    std::vector<std::string> lines;
    std::string all = ReadFileBytes(LogPath());
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        if (end > start) lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

int SiteRequests(const std::string& text) {
    int n = 0;
    for (const std::string& line : SiteLog()) {
        // Path and query are the first two fields of each line.
        size_t headers = line.find("\"headers\"");
        if (line.substr(0, headers).find(text) != std::string::npos) ++n;
    }
    return n;
}

}  // namespace testing_support
