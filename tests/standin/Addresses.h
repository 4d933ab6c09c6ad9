// Where an address goes: loaded as a document, run as a script, or handed to the
// program registered for its scheme.
#pragma once

#include <string>

namespace standin {

// The scheme as IE reads it: spaces and control characters in front skipped, tabs
// and line breaks anywhere dropped, letters in any case; empty when there is none.
std::wstring SchemeOf(const std::wstring& url);
// The text after the scheme's colon, read as SchemeOf reads the scheme.
std::wstring AfterScheme(const std::wstring& url);
// Schemes urlmon itself fetches, so IE loads them as documents: the web, the local
// and help protocols, and the blank page.
bool FetchedByUrlmon(const std::wstring& scheme);
// As IE hands an application protocol to its program: the registered command with
// the address for %1. Only a test program of this folder is really started, so a
// test run never opens one of the machine's own programs; every hand-over is journaled.
void HandOver(const std::wstring& scheme, const std::wstring& url);
// What IE does with an address it was not told to cancel: false when it is
// handed to another program or run as a script; otherwise the address whose
// document is loaded (for mhtml: and view-source:, the address inside).
bool Reach(const std::wstring& url, std::wstring& target);

}  // namespace standin
