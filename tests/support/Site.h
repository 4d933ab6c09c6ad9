// The local test site, as the tests see it.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// http://127.0.0.1:<port>
std::wstring SiteUrl(const std::wstring& pathAndQuery);
// https://127.0.0.1:<port> with a certificate from the test CA, and with one nobody trusts.
std::wstring TrustedTlsUrl(const std::wstring& pathAndQuery);
std::wstring UntrustedTlsUrl(const std::wstring& pathAndQuery);
// The test CA's certificate (DER).
std::string TestCaCertificate();
// Serves `bytes` at /files/<name> and at the download server's paths.
void PutSiteFile(const std::wstring& name, const std::string& bytes);
void RemoveSiteFile(const std::wstring& name);
// Removes every file put there, so no test serves another's version file.
void ClearSiteFiles();
// The request log's lines (JSON), oldest first.
std::vector<std::string> SiteLog();
// Requests whose path (and query) holds `text`.
int SiteRequests(const std::string& text);
// The same, counted from log line `from` on (a SiteLog().size() taken earlier).
int SiteRequestsSince(size_t from, const std::string& text);

}  // namespace testing_support
