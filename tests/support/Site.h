// The local test site, as the tests see it.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// http://127.0.0.1:<port>
std::wstring SiteUrl(const std::wstring& pathAndQuery);
// The request log's lines (JSON), oldest first.
std::vector<std::string> SiteLog();
// Requests whose path (and query) holds `text`.
int SiteRequests(const std::string& text);

}  // namespace testing_support
