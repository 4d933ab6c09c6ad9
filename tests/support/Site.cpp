/*
 * Connects the tests to a local web site run by the harness: it builds the site's URLs, puts files
 * into and removes them from the served folder, and reads the request log. Folder, log and
 * certificate paths come from environment variables. Request counts reread the whole log on each
 * call.
 */
#include "support/Site.h"

#include <windows.h>

#include <cstdlib>

#include "support/Profile.h"

namespace testing_support {

namespace {
// The harness exports Unix paths; Wine maps drive Z: to the root.
std::wstring HarnessPath(const char* variable) {
    const char* unixPath = std::getenv(variable);
    // An unset variable gives an empty path, without the drive.
    if (!unixPath) return std::wstring();
    std::wstring path = L"Z:";
    // "/tmp/a" becomes "Z:\tmp\a".
    for (const char* p = unixPath; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    return path;
}
std::wstring LogPath() { return HarnessPath("TARNLET_SITE_LOG"); }
}  // namespace

std::wstring SiteUrl(const std::wstring& pathAndQuery) { return L"http://127.0.0.1:8731" + pathAndQuery; }

std::wstring TrustedTlsUrl(const std::wstring& pathAndQuery) { return L"https://127.0.0.1:8732" + pathAndQuery; }
std::wstring UntrustedTlsUrl(const std::wstring& pathAndQuery) { return L"https://127.0.0.1:8733" + pathAndQuery; }

std::string TestCaCertificate() { return ReadFileBytes(HarnessPath("TARNLET_TEST_CA")); }

void PutSiteFile(const std::wstring& name, const std::string& bytes) {
    WriteFileBytes(HarnessPath("TARNLET_SITE_FILES") + L"\\" + name, bytes);
}

void RemoveSiteFile(const std::wstring& name) {
    ::DeleteFileW((HarnessPath("TARNLET_SITE_FILES") + L"\\" + name).c_str());
}

void ClearSiteFiles() {
    std::wstring folder = HarnessPath("TARNLET_SITE_FILES");
    // With an empty folder the pattern below would be "\*", and the files in the current drive's
    // root would be deleted.
    if (folder.empty()) return;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        // Subfolders and their contents are left in place.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ::DeleteFileW((folder + L"\\" + data.cFileName).c_str());
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
}

std::vector<std::string> SiteLog() {
    std::vector<std::string> lines;
    std::string all = ReadFileBytes(LogPath());
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        // A last line without a newline is still taken.
        if (end == std::string::npos) end = all.size();
        // Empty lines are dropped, so "a\n\nb" gives two entries; log positions count entries, not
        // raw lines.
        if (end > start) lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

int SiteRequests(const std::string& text) { return SiteRequestsSince(0, text); }

int SiteRequestsSince(size_t from, const std::string& text) {
    int n = 0;
    std::vector<std::string> log = SiteLog();
    // A start at or past the end of the log counts nothing.
    for (size_t i = from; i < log.size(); ++i) {
        // Path and query come before the headers in each line.
        size_t headers = log[i].find("\"headers\"");
        // Without a headers field, find returns npos and substr keeps the whole line. A line
        // counts once, however often the text occurs in it.
        if (log[i].substr(0, headers).find(text) != std::string::npos) ++n;
    }
    return n;
}

}  // namespace testing_support
