/*
 * Decides whether an address is to be loaded and which target to load. Reach is the way in: it
 * sorts by the result of SchemeOf, stops script addresses, unwraps mhtml and view-source, and
 * returns what urlmon fetches unchanged. Other schemes go to HandOver, which looks up the
 * registered program, writes a note and starts it just when it lies in this module's own folder.
 */
#include "Addresses.h"

#include <windows.h>

#include <cwchar>

#include "Journal.h"

namespace standin {

// Returns the scheme in lower case, skipping leading blanks and control characters and dropping
// tabs and line breaks inside it: " Java\tScript:x" gives "javascript". Without a colon, or with a
// character no scheme may hold before it, the result is empty, as for "/a:b".
std::wstring SchemeOf(const std::wstring& url) {
    size_t i = 0;
    while (i < url.size() && url[i] <= L' ') ++i;
    std::wstring scheme;
    for (; i < url.size(); ++i) {
        wchar_t c = url[i];
        if (c == L'\t' || c == L'\n' || c == L'\r') continue;
        if (c == L':') return scheme;
        bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
        bool other = (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
        // Digits and "+", "-", "." count only after a first letter, so "1a:x" has no scheme.
        if (!letter && !(other && !scheme.empty())) return std::wstring();
        scheme += c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    }
    return std::wstring();
}

std::wstring AfterScheme(const std::wstring& url) {
    size_t colon = url.find(L':');
    return colon == std::wstring::npos ? std::wstring() : url.substr(colon + 1);
}

// The comparison is exact, so the scheme must be in lower case, as SchemeOf returns it.
bool FetchedByUrlmon(const std::wstring& scheme) {
    static const wchar_t* const kOwn[] = {L"http", L"https", L"ftp", L"file", L"res", L"mk",
                                         L"its", L"ms-its", L"ms-itss", L"about"};
    if (scheme.size() == 1) return true;  // a drive letter
    for (const wchar_t* own : kOwn)
        if (scheme == own) return true;
    return false;
}

namespace {

// The program registered for an application protocol (HKCR\<scheme> with a
// "URL Protocol" value), as its shell\open\command; empty when there is none.
std::wstring RegisteredHandler(const std::wstring& scheme) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, scheme.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::wstring();
    // Only the presence of the value matters, so neither its type nor its data is asked for.
    bool protocol = ::RegQueryValueExW(key, L"URL Protocol", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    wchar_t command[1024] = {};
    // One character is held back so that the zeroed array stays terminated. A command too long for
    // the rest makes the read fail and counts as no handler.
    DWORD size = sizeof(command) - sizeof(wchar_t);
    bool found = protocol && ::RegGetValueW(key, L"shell\\open\\command", nullptr, RRF_RT_REG_SZ, nullptr, command,
                                            &size) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return found ? std::wstring(command) : std::wstring();
}

// The folder of standin.dll and the test programs, with its backslash.
std::wstring OwnFolder() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(g_module, path, MAX_PATH);
    std::wstring folder(path);
    // The kept backslash makes the prefix test in HandOver stop at a folder boundary: "C:\bin\"
    // does not match "C:\bin2\a.exe".
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

}  // namespace

void HandOver(const std::wstring& scheme, const std::wstring& url) {
    std::wstring command = RegisteredHandler(scheme);
    Note("handover " + Utf8(url) + (command.empty() ? " unregistered" : " to " + Utf8(command)));
    if (command.empty()) return;
    // The program is the text between the quotes, or up to the first space when unquoted; without
    // a space it is the whole command.
    std::wstring program = command[0] == L'"' ? command.substr(1, command.find(L'"', 1) - 1)
                                              : command.substr(0, command.find(L' '));
    std::wstring folder = OwnFolder();
    if (program.size() <= folder.size() || _wcsnicmp(program.c_str(), folder.c_str(), folder.size()) != 0) return;
    size_t mark = command.find(L"%1");
    if (mark != std::wstring::npos) command.replace(mark, 2, url);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write to its command line, so it gets the string's own buffer. The
    // handles are closed at once and nothing waits for the program.
    if (::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
}

// Returns true with target set; on false, target is left as it was.
bool Reach(const std::wstring& url, std::wstring& target) {
    const std::wstring scheme = SchemeOf(url);
    if (scheme == L"javascript") return false;
    if (scheme == L"vbscript") {
        Note("script " + Utf8(url));
        return false;
    }
    if (scheme == L"mhtml" || scheme == L"view-source") {
        target = AfterScheme(url);
        if (scheme == L"mhtml") target = target.substr(0, target.find(L'!'));
        return true;
    }
    // An address with no scheme, such as a plain path, is not handed over but becomes the target
    // as it stands.
    if (!scheme.empty() && !FetchedByUrlmon(scheme)) {
        HandOver(scheme, url);
        return false;
    }
    target = url;
    return true;
}

}  // namespace standin
