// The download and version-check events in the words of the diagnostic log; the
// texts need no Windows calls, the Log* operations write them to the log.
#pragma once

#include <string>

// A download result code (0 ok, negative failures) in words.
std::wstring DownloadResultText(int result);
// What a download of the given kind is ("version file", "install report").
std::wstring DownloadKindText(int kind);
// "<kind> <address without query>: <outcome>".
std::wstring DownloadOutcomeText(int kind, const std::wstring& url, const std::wstring& outcome);
// The same with the result in words.
std::wstring DownloadFinishedText(int kind, int result, const std::wstring& url);

struct VersionDecision;
// The version decision in words: the file's version, whether it is signed, and
// whether the upgrade is offered and why (or why not).
std::wstring VersionCheckText(const VersionDecision& decision);

// On a worker thread, from a download's finished completion: its line in the log.
void LogDownloadFinished(int kind, int result, const std::wstring& url);
