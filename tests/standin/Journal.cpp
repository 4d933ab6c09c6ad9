#include "Journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace standin {

HINSTANCE g_module = nullptr;
// Goes up when a Counted object is constructed and down at its last release, though the object's
// memory stays.
LONG g_live = 0;
bool g_consumeAccelerators = false;
bool g_failCreate = false;
int g_statusForm = 0;
bool g_urlByRef = false;
int g_newWindowOrder = 0;
CRITICAL_SECTION g_journalLock;
std::vector<std::string> g_journal;
std::vector<std::string> g_faults;

std::string Utf8(const std::wstring& w) {
    // The conversion call fails on a length of zero, so empty text is answered here.
    if (w.empty()) return std::string();
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

std::wstring Wide(const std::string& s) {
    if (s.empty()) return std::wstring();
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

std::string Hex(unsigned long v) {
    char b[16];
    std::snprintf(b, sizeof(b), "%lx", v);
    return b;
}

BSTR Bstr(const std::wstring& s) { return ::SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

HRESULT GiveBstr(BSTR* out, const std::wstring& s) {
    *out = Bstr(s);
    return S_OK;
}

std::wstring VariantString(const VARIANT* v) {
    if (!v) return std::wstring();
    // Follows one reference only: a VT_BSTR | VT_BYREF inside gives an empty string.
    if (v->vt == (VT_VARIANT | VT_BYREF)) v = v->pvarVal;
    if (v && v->vt == VT_BSTR && v->bstrVal) return std::wstring(v->bstrVal, ::SysStringLen(v->bstrVal));
    return std::wstring();
}

void Note(const std::string& line) {
    ::EnterCriticalSection(&g_journalLock);
    g_journal.push_back(line);
    ::LeaveCriticalSection(&g_journalLock);
    wchar_t path[MAX_PATH] = {};
    if (::GetEnvironmentVariableW(L"TARNLET_STANDIN_LOG", path, MAX_PATH)) {
        // Opened and closed for each line, so lines already noted are in the file even if the
        // process is terminated next.
        HANDLE h = ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0,
                                 nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            std::string text = line + "\n";
            DWORD written = 0;
            ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            ::CloseHandle(h);
        }
    }
}

void Fault(const std::string& text) {
    ::EnterCriticalSection(&g_journalLock);
    g_faults.push_back(text);
    ::LeaveCriticalSection(&g_journalLock);
    Note("fault " + text);
}

void RefCountAbuse(const char* what, const char* iface) {
    char text[200];
    std::snprintf(text, sizeof(text), "stand-in: %s on %s after its last release\n", what, iface);
    std::fputs(text, stderr);
    std::fflush(stderr);
    // Recorded before the process is terminated, since nothing runs after that.
    Fault(std::string(what) + " on " + iface + " after its last release");
    ::TerminateProcess(::GetCurrentProcess(), 3);
    for (;;) {
    }
}

int CopyLines(const std::vector<std::string>& lines, char* buffer, int size) {
    ::EnterCriticalSection(&g_journalLock);
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    ::LeaveCriticalSection(&g_journalLock);
    if (buffer && size > 0) {
        // Leaves room for the terminator: with a size of 10 and 25 bytes of text, 9 are copied and
        // 26 is returned. A null buffer just asks for the size needed.
        int n = std::min<int>(size - 1, static_cast<int>(all.size()));
        std::memcpy(buffer, all.data(), n);
        buffer[n] = 0;
    }
    return static_cast<int>(all.size()) + 1;
}

}  // namespace standin
