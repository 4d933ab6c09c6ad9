// A scripted stand-in for the WebBrowser control, for tests only: an in-process COM
// server registered for CLSID_WebBrowser. It fetches pages from the local test
// site with WinINet and fires DWebBrowserEvents2 as IE does: BeforeNavigate2
// (honouring Cancel), NavigateComplete2, TitleChange, DocumentComplete, and
// NavigateError for a failed fetch or an HTTP status of 400 or more; the same for
// <iframe> subframes. Its documents offer the inputs, the body's scroll setting,
// the parent window's focus and ICustomDoc. Given its site, it reads the ambient
// properties IE reads and the process's feature controls. It journals what its
// host did, and every address it fetches.
#include <windows.h>
#include <exdisp.h>
#include <exdispid.h>
#include <idispids.h>
#include <mshtmdid.h>
#include <mshtmhst.h>
#include <olectl.h>
#include <urlmon.h>
#include <wininet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "StandIn.h"
#include "standin_stubs.h"

namespace {

// Set when the library is attached. The window classes, the windows and OwnFolder depend on it.
HINSTANCE g_module = nullptr;
// Changed with interlocked calls in Counted, and read where COM shuts down, the library is asked
// to unload and the process ends.
LONG g_live = 0;
bool g_consumeAccelerators = false;
bool g_failCreate = false;
// How events carry their arguments: IE passes some in more than one form.
int g_statusForm = 0;  // NavigateError's status: 0 VT_I4, 1 VT_UI4, 2 VT_ERROR, 3 VT_I4 by reference
bool g_urlByRef = false;  // NavigateComplete2's address as a BSTR by reference
// Guards the journal and the faults, because fetch threads can write lines too. DllMain
// initialises it, so Note must not run before that.
CRITICAL_SECTION g_journalLock;
std::vector<std::string> g_journal;
// Kept apart so that StandIn_Reset can empty the journal without losing what the host did wrong.
std::vector<std::string> g_faults;

// Measures first, then converts into a string of that size. The length is passed, so no terminator
// is counted. An empty string returns early because the API treats a length of 0 as an error.
std::string Utf8(const std::wstring& w) {
    if (w.empty()) return std::string();
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

// Fetched bodies come through here, so a page is read as UTF-8 whatever charset it declares.
std::wstring Wide(const std::string& s) {
    if (s.empty()) return std::wstring();
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

// Lower case and without a prefix: E_ABORT is written as "80004004" and S_FALSE as "1". Tests that
// look for journal lines depend on this form.
std::string Hex(unsigned long v) {
    char b[16];
    std::snprintf(b, sizeof(b), "%lx", v);
    return b;
}

// One journal line; with TARNLET_STANDIN_LOG set (a Windows path) also appended there,
// so that a test in another process can read it.
void Note(const std::string& line) {
    ::EnterCriticalSection(&g_journalLock);
    // The lock covers the list alone; the file is written after it has been left.
    g_journal.push_back(line);
    ::LeaveCriticalSection(&g_journalLock);
    wchar_t path[MAX_PATH] = {};
    if (::GetEnvironmentVariableW(L"TARNLET_STANDIN_LOG", path, MAX_PATH)) {
        // Opened and closed again for each line, in append mode and shared for reading and
        // writing, so another process can read the log while this one runs and has the lines
        // written before a crash.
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

// What the host did wrong: kept apart from the journal and journaled as "fault ...".
void Fault(const std::string& text) {
    ::EnterCriticalSection(&g_journalLock);
    // The lock is left before Note takes it for the journal's copy of the line.
    g_faults.push_back(text);
    ::LeaveCriticalSection(&g_journalLock);
    Note("fault " + text);
}

// Built from the length, so an empty string gives an empty BSTR and not null. The caller frees it
// or hands it on.
BSTR Bstr(const std::wstring& s) { return ::SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

// Accepts a BSTR or one level of VARIANT by reference around it. Null and other types give an
// empty string, which Navigate2 then handles like an empty address.
std::wstring VariantString(const VARIANT* v) {
    if (!v) return std::wstring();
    if (v->vt == (VT_VARIANT | VT_BYREF)) v = v->pvarVal;
    if (v && v->vt == VT_BSTR && v->bstrVal) return std::wstring(v->bstrVal, ::SysStringLen(v->bstrVal));
    return std::wstring();
}

// A reference count used beyond its end is the host's fault, and would corrupt
// memory in IE: the test process stops at once, naming the interface.
[[noreturn]] void RefCountAbuse(const char* what, const char* iface) {
    char text[200];
    std::snprintf(text, sizeof(text), "stand-in: %s on %s after its last release\n", what, iface);
    // Written and flushed first, since TerminateProcess ends the process without flushing the C
    // streams.
    std::fputs(text, stderr);
    std::fflush(stderr);
    Fault(std::string(what) + " on " + iface + " after its last release");
    ::TerminateProcess(::GetCurrentProcess(), 3);
    // TerminateProcess is not declared as never returning, so the loop keeps the promise of
    // [[noreturn]].
    for (;;) {
    }
}

// Counts every stand-in object, so tests can see that nothing leaks. At its last
// release an object gives up what it holds (Final) but its memory stays, so that a
// later call through a stale pointer is caught instead of reading freed memory.
class Counted {
public:
    // A new object counts as alive at once and starts with one reference, which belongs to whoever
    // called new. Such a pointer goes into a Ref that adopts it, or is released by hand as in
    // CreateInstance.
    explicit Counted(const char* iface) : m_iface(iface) { ::InterlockedIncrement(&g_live); }
    virtual ~Counted() = default;
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

protected:
    // What the object lets go of at its last release.
    virtual void Final() {}
    // The dead check comes before the count is touched, so a stale pointer is reported under its
    // interface name.
    ULONG DoAddRef() {
        if (m_dead) RefCountAbuse("AddRef", m_iface);
        return static_cast<ULONG>(::InterlockedIncrement(&m_ref));
    }
    // Lets go in a fixed order: the object is marked dead, Final gives up what it holds, then the
    // live count drops. An AddRef or Release on the same object from within Final therefore ends
    // the process. Nothing is deleted here.
    ULONG DoRelease() {
        if (m_dead) RefCountAbuse("Release", m_iface);
        LONG n = ::InterlockedDecrement(&m_ref);
        if (n == 0) {
            m_dead = true;
            Final();
            ::InterlockedDecrement(&g_live);
        }
        return static_cast<ULONG>(n);
    }

private:
    // One count serves all interfaces of an object, so a reference taken through one may be
    // released through another.
    LONG m_ref = 1;
    bool m_dead = false;
    const char* m_iface;
};

// A class here inherits AddRef and Release from several interfaces. A single override in the class
// itself answers for all of them and leads them to the one count in Counted.
#define STANDIN_REFCOUNT                                                       \
    ULONG STDMETHODCALLTYPE AddRef() override { return DoAddRef(); }          \
    ULONG STDMETHODCALLTYPE Release() override { return DoRelease(); }

// An owning COM pointer. The constructor takes over a reference that already exists, as from new
// or an out parameter; Share adds one for a pointer that is merely borrowed. Mixing them up leaks
// an object or releases it once too often.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : m_p(p) {}  // adopts
    Ref(const Ref& o) : m_p(o.m_p) {
        if (m_p) m_p->AddRef();
    }
    // The new pointer is counted before the old one is released, so assigning a Ref to itself
    // cannot drop the last reference in between.
    Ref& operator=(const Ref& o) {
        if (o.m_p) o.m_p->AddRef();
        if (m_p) m_p->Release();
        m_p = o.m_p;
        return *this;
    }
    ~Ref() {
        if (m_p) m_p->Release();
    }
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Releases before the pointer is cleared, so during the release this Ref still shows the old
    // pointer.
    void reset() {
        if (m_p) m_p->Release();
        m_p = nullptr;
    }
    // Forgets the pointer without releasing it.
    void abandon() { m_p = nullptr; }
    // Null passes through as an empty Ref, which is how SetClientSite and SetUIHandler clear what
    // they hold.
    static Ref Share(T* p) {
        if (p) p->AddRef();
        return Ref(p);
    }

private:
    T* m_p = nullptr;
};

// ---- the page model ----

struct ParsedElement {
    std::wstring tag, type, name, value;
    // True when the attribute was written with '='. get_value uses it to answer null instead of an
    // empty string.
    bool hasValue = false;
};

// Addresses in here are as the page wrote them, with entities decoded. CDocument resolves the
// links, and Completed resolves the frames and scripts.
struct ParsedPage {
    std::wstring title;
    bool hasBody = false;
    std::vector<ParsedElement> elements;
    std::vector<std::wstring> frames;
    std::vector<std::pair<std::wstring, std::wstring>> links;  // href and text of each <a>, for a person to click
    std::vector<std::wstring> scripts;  // where the page's scripts send it (location = "...")
};

// The length stays the same, which ParseHtml relies on when it uses offsets from the lowercased
// copy on the original.
std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return s;
}

std::wstring DecodeEntities(const std::wstring& s) {
    std::wstring out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == L'&') {
            static const struct {
                const wchar_t* name;
                wchar_t c;
            } kEntities[] = {{L"&amp;", L'&'}, {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&quot;", L'"'}, {L"&#39;", L'\''}};
            bool done = false;
            for (const auto& e : kEntities) {
                size_t n = std::wcslen(e.name);
                // The length given to compare is clamped at the end of the text, so a lone '&' or
                // a half-written entity stays as it is.
                if (s.compare(i, n, e.name) == 0) {
                    out += e.c;
                    // The loop adds the last step: "&lt;" is 4 long, so i moves 3 here and 1 in
                    // the loop header.
                    i += n - 1;
                    done = true;
                    break;
                }
            }
            if (done) continue;
        }
        out += s[i];
    }
    return out;
}

// The addresses a script assigns to the location, in order: `location = "u"`,
// `location.href = 'u'`, `window.location = "u"`, `location.replace("u")`,
// `location.assign("u")`. No script engine: these are what a page needs to move.
std::vector<std::wstring> ScriptNavigations(const std::wstring& code) {
    std::vector<std::wstring> out;
    for (size_t at = 0; (at = code.find(L"location", at)) != std::wstring::npos;) {
        // 8 is the length of "location". The search resumes at or after this point, so the loop
        // moves forward even when nothing matched.
        size_t p = at + 8;
        for (const wchar_t* member : {L".href", L".replace", L".assign"})
            if (code.compare(p, std::wcslen(member), member) == 0) p += std::wcslen(member);
        while (p < code.size() && iswspace(code[p])) ++p;
        // An address is taken when a quoted string follows directly. `location = base + "x"` gives
        // nothing, because a name stands where the quote should be.
        if (p < code.size() && (code[p] == L'=' || code[p] == L'(')) {
            ++p;
            while (p < code.size() && iswspace(code[p])) ++p;
            if (p < code.size() && (code[p] == L'"' || code[p] == L'\'')) {
                wchar_t q = code[p++];
                size_t e = code.find(q, p);
                if (e != std::wstring::npos) out.push_back(code.substr(p, e - p));
                // Resuming at the closing quote keeps the next search outside the address, so the
                // word "location" inside it is not read as a second assignment. An unclosed string
                // ends the search.
                p = e == std::wstring::npos ? code.size() : e;
            }
        }
        at = p;
    }
    return out;
}

ParsedPage ParseHtml(const std::wstring& html) {
    ParsedPage page;
    std::wstring lower = Lower(html);
    size_t t = lower.find(L"<title>");
    if (t != std::wstring::npos) {
        size_t e = lower.find(L"</title>", t);
        // Cut from the original text to keep its case. An opening tag with attributes is not found
        // by the search above, and the title then stays empty.
        page.title = DecodeEntities(html.substr(t + 7, e == std::wstring::npos ? std::wstring::npos : e - t - 7));
    }
    for (size_t i = 0; (i = html.find(L'<', i)) != std::wstring::npos;) {
        ++i;
        // Skips "</p>", "<!--" and "<!DOCTYPE", as well as a '<' used as a plain sign in text.
        if (i >= html.size() || !iswalpha(html[i])) continue;
        size_t nameEnd = i;
        while (nameEnd < html.size() && iswalnum(html[nameEnd])) ++nameEnd;
        ParsedElement el;
        el.tag = Lower(html.substr(i, nameEnd - i));
        size_t p = nameEnd;
        std::wstring src, href;
        // Reads one attribute per round until the tag's '>'. A '>' inside a quoted value does not
        // end the tag, because the value is consumed whole.
        while (p < html.size() && html[p] != L'>') {
            while (p < html.size() && (iswspace(html[p]) || html[p] == L'/')) ++p;
            size_t a = p;
            while (p < html.size() && !iswspace(html[p]) && html[p] != L'=' && html[p] != L'>') ++p;
            // Names are compared in lower case, while values keep theirs: `TYPE="Text"` is stored
            // as the type "Text".
            std::wstring attr = Lower(html.substr(a, p - a));
            std::wstring value;
            bool has = false;
            if (p < html.size() && html[p] == L'=') {
                ++p;
                has = true;
                if (p < html.size() && (html[p] == L'"' || html[p] == L'\'')) {
                    wchar_t q = html[p++];
                    size_t e = html.find(q, p);
                    if (e == std::wstring::npos) e = html.size();
                    value = html.substr(p, e - p);
                    p = e + 1;
                } else {
                    size_t v = p;
                    while (p < html.size() && !iswspace(html[p]) && html[p] != L'>') ++p;
                    // An unquoted value ends at white space or '>', and a slash belongs to it:
                    // `href=/a/b` gives "/a/b".
                    value = html.substr(v, p - v);
                }
            }
            value = DecodeEntities(value);
            if (attr == L"type") el.type = value;
            if (attr == L"name") el.name = value;
            if (attr == L"value") {
                el.value = value;
                el.hasValue = has;
            }
            if (attr == L"src") src = value;
            if (attr == L"href") href = value;
            if (a == p && p < html.size() && html[p] != L'>') ++p;  // stray character
        }
        // An input without a type is a text field in HTML, and a host that looks for text fields
        // expects to read that.
        if (el.tag == L"input" && el.type.empty()) el.type = L"text";
        if (el.tag == L"body") page.hasBody = true;
        if (el.tag == L"iframe" && !src.empty()) page.frames.push_back(src);
        if (el.tag == L"script" && p < html.size()) {
            // `p` is on '>', so the script's code begins one character later. A script that is not
            // closed contributes no targets.
            size_t end = lower.find(L"</script", p);
            for (const std::wstring& target :
                 ScriptNavigations(html.substr(p + 1, end == std::wstring::npos ? 0 : end - p - 1)))
                page.scripts.push_back(target);
        }
        if (el.tag == L"a" && !href.empty()) {
            size_t end = lower.find(L"</a", p);
            size_t from = p < html.size() ? p + 1 : p;
            // The text between the tags is kept with its inner markup: `<b>Go</b>` inside a link
            // stays as written.
            page.links.emplace_back(href, DecodeEntities(html.substr(from, end == std::wstring::npos ? 0 : end - from)));
        }
        page.elements.push_back(el);
        // Continues behind the start tag and not behind its closing tag, so nested elements land
        // in the same flat list, in page order.
        i = p;
    }
    return page;
}

// A reference that names its own scheme (mk:, ms-its:, C:) or a share (\\host) is not relative.
bool HasOwnScheme(const std::wstring& ref) {
    // A share has no colon, so it is recognised by its two leading backslashes before the scheme
    // test.
    if (ref.rfind(L"\\\\", 0) == 0) return true;
    size_t colon = ref.find(L':');
    if (colon == std::wstring::npos || colon == 0 || !iswalpha(ref[0])) return false;
    // "C:\x" and "ms-its:a.chm" pass; "dir/a:b" fails at the slash and is treated as relative.
    for (size_t i = 1; i < colon; ++i)
        if (!iswalnum(ref[i]) && ref[i] != L'+' && ref[i] != L'-' && ref[i] != L'.') return false;
    return true;
}

std::wstring Resolve(const std::wstring& base, const std::wstring& written) {
    // As an address attribute is read: spaces and control characters in front go,
    // tabs and line breaks anywhere.
    size_t start = 0;
    while (start < written.size() && written[start] <= L' ') ++start;
    std::wstring ref;
    for (size_t i = start; i < written.size(); ++i)
        if (written[i] != L'\t' && written[i] != L'\n' && written[i] != L'\r') ref += written[i];
    // One with a scheme of its own goes as it was written, for the host to judge.
    if (ref.find(L"://") != std::wstring::npos || ref.rfind(L"about:", 0) == 0 || ref.rfind(L"javascript", 0) == 0 ||
        HasOwnScheme(ref))
        return written;
    size_t scheme = base.find(L"://");
    // Without "://" in the base, as with "about:blank", there is nothing to join to and the
    // cleaned reference is returned alone.
    if (scheme == std::wstring::npos) return ref;
    size_t hostEnd = base.find(L'/', scheme + 3);
    std::wstring origin = base.substr(0, hostEnd);
    if (!ref.empty() && ref[0] == L'/') return origin + ref;
    size_t slash = base.rfind(L'/');
    return (slash != std::wstring::npos && slash > scheme + 2 ? base.substr(0, slash + 1) : origin + L"/") + ref;
}

// ---- where an address goes ----

// The scheme as IE reads it: spaces and control characters in front skipped, tabs
// and line breaks anywhere dropped, letters in any case; empty when there is none.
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
        // A scheme must start with a letter, and a character that cannot be part of one ends the
        // search: "1a:x" and "/a:b" have none. " Java\tScript:x", with a real tab, gives
        // "javascript".
        if (!letter && !(other && !scheme.empty())) return std::wstring();
        scheme += c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    }
    // No colon was met, as in "page.htm", so the name read so far was not a scheme.
    return std::wstring();
}

// The text after the scheme's colon, read as SchemeOf reads the scheme.
std::wstring AfterScheme(const std::wstring& url) {
    size_t colon = url.find(L':');
    return colon == std::wstring::npos ? std::wstring() : url.substr(colon + 1);
}

// Schemes urlmon itself fetches, so IE loads them as documents: the web, the local
// and help protocols, and the blank page.
bool FetchedByUrlmon(const std::wstring& scheme) {
    static const wchar_t* const kOwn[] = {L"http", L"https", L"ftp", L"file", L"res", L"mk",
                                         L"its", L"ms-its", L"ms-itss", L"about"};
    // "c:\x.htm" yields the scheme "c", which must load as a file and not be looked up as a
    // protocol.
    if (scheme.size() == 1) return true;  // a drive letter
    for (const wchar_t* own : kOwn)
        if (scheme == own) return true;
    return false;
}

// The program registered for an application protocol (HKCR\<scheme> with a
// "URL Protocol" value), as its shell\open\command; empty when there is none.
std::wstring RegisteredHandler(const std::wstring& scheme) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, scheme.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::wstring();
    // The value just has to exist; its content is not read. A class without it, such as a file
    // type, is not treated as a protocol.
    bool protocol = ::RegQueryValueExW(key, L"URL Protocol", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    wchar_t command[1024] = {};
    // One character less than the buffer. A longer command makes the call fail, which counts as no
    // handler.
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
    // Everything up to and including the last separator. The trailing backslash matters in
    // HandOver, where it keeps a sibling folder with a longer name from matching.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// As IE hands an application protocol to its program: the registered command with
// the address for %1. Only a test program of this folder is really started, so a
// test run never opens one of the machine's own programs; every hand-over is journaled.
void HandOver(const std::wstring& scheme, const std::wstring& url) {
    // The line is journaled before the decision to start anything, so a test can see a hand-over
    // that started no program.
    std::wstring command = RegisteredHandler(scheme);
    Note("handover " + Utf8(url) + (command.empty() ? " unregistered" : " to " + Utf8(command)));
    if (command.empty()) return;
    // From `"C:\t\app.exe" "%1"` the closing quote is at 13, so 12 characters from 1 give
    // C:\t\app.exe. Without quotes the program ends at the first space.
    std::wstring program = command[0] == L'"' ? command.substr(1, command.find(L'"', 1) - 1)
                                              : command.substr(0, command.find(L' '));
    std::wstring folder = OwnFolder();
    // The folder is compared without regard to case, and the program must be longer than the
    // folder itself.
    if (program.size() <= folder.size() || _wcsnicmp(program.c_str(), folder.c_str(), folder.size()) != 0) return;
    // The first %1 is replaced; a command without one is started as registered, without the
    // address.
    size_t mark = command.find(L"%1");
    if (mark != std::wstring::npos) command.replace(mark, 2, url);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write to the command line, so it gets the string's own buffer. The
    // program is not waited for: both handles are closed at once.
    if (::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
}

// ---- fetching ----

struct FetchResult {
    DWORD status = 0;   // HTTP status, 0 when nothing came back
    // Set when WinINet could not open the address. A 404 leaves it S_OK and shows up in `status`.
    HRESULT error = S_OK;
    std::wstring body;
    std::wstring finalUrl;  // where redirects ended; empty when nothing came back
};

// Blocks until the whole body is read, so it runs in a thread of its own. It connects directly,
// without a proxy, and goes past the cache, so a test sees what its site serves now.
FetchResult Fetch(const std::wstring& url) {
    FetchResult r;
    HINTERNET net = ::InternetOpenW(L"StandInBrowser", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!net) {
        r.error = INET_E_RESOURCE_NOT_FOUND;
        return r;
    }
    HINTERNET req = ::InternetOpenUrlW(net, url.c_str(), nullptr, 0,
                                       INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI, 0);
    if (!req) {
        r.error = INET_E_RESOURCE_NOT_FOUND;
        ::InternetCloseHandle(net);
        return r;
    }
    DWORD status = 0, size = sizeof(status);
    // If there is no HTTP status to query, `status` stays 0, and Failed counts that as a failure.
    if (::HttpQueryInfoW(req, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        r.status = status;
    std::vector<wchar_t> where(8192);
    // The option takes its buffer size in bytes, not in characters.
    DWORD whereBytes = static_cast<DWORD>(where.size() * sizeof(wchar_t));
    // The length that comes back is not counted alike everywhere; the text ends with a zero.
    if (::InternetQueryOptionW(req, INTERNET_OPTION_URL, where.data(), &whereBytes))
        r.finalUrl.assign(where.data(), ::wcsnlen(where.data(), where.size() - 1));
    // When the final address cannot be read, the one that was asked for stands in for it, so a
    // fetch that opened has an address.
    if (r.finalUrl.empty()) r.finalUrl = url;
    std::string bytes;
    char buf[8192];
    DWORD got = 0;
    while (::InternetReadFile(req, buf, sizeof(buf), &got) && got) bytes.append(buf, got);
    // Converted once at the end: a UTF-8 character may be split between two reads, and converting
    // block by block would break it.
    r.body = Wide(bytes);
    ::InternetCloseHandle(req);
    ::InternetCloseHandle(net);
    return r;
}

// A page can make the stand-in fault as a browser's own code would, to try a host's
// crash handling: "standin-fault:event" in its text faults on the UI thread in the
// middle of the page's events (after NavigateComplete2), "standin-fault:thread" in the
// thread that fetched it.
bool PageAsksFault(const std::wstring& body, const wchar_t* where) {
    // The marker is searched in the raw text, so it also works from inside an HTML comment.
    return body.find(std::wstring(L"standin-fault:") + where) != std::wstring::npos;
}

void CrashHere(const char* where) {
    // Journaled before the fault, so a test can tell this crash from an unexpected one.
    Note(std::string("faulting ") + where);
    // volatile keeps the compiler from dropping a write through a null pointer.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// "standin-fault:deep" first leaves a thread waiting with 20 MB of its stack in use,
// more than a crash dump may take, then faults as "event" does.
void StackInUse(int frames, HANDLE ready) {
    // Each call holds 64 KB, and a write to every 4096th byte, 16 in all, makes Windows commit
    // those pages instead of just reserving them.
    volatile char block[64 * 1024];
    for (size_t i = 0; i < sizeof(block); i += 4096) block[i] = static_cast<char>(frames);
    if (frames > 1) {
        // The innermost call signals and then sleeps for good, so the frames above it stay on the
        // stack.
        StackInUse(frames - 1, ready);
    } else {
        ::SetEvent(ready);
        ::Sleep(INFINITE);
    }
    block[0] = 0;  // keeps the frame: no tail call
}

DWORD WINAPI DeepStackThread(void* ready) {
    // 320 calls of 64 KB each make 20 MB.
    StackInUse(320, ready);
    return 0;
}

void LeaveDeepStack() {
    HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The 64 MB are reserved and not committed, which leaves room for the 20 MB in use. The wait
    // that follows is limited to 20 seconds, so a thread that does not get there cannot hang the
    // test.
    HANDLE thread =
        ::CreateThread(nullptr, 64 * 1024 * 1024, DeepStackThread, ready, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread) {
        ::WaitForSingleObject(ready, 20000);
        ::CloseHandle(thread);
    }
    // The event stays: the thread holds on to it until the process ends.
}

// A status of 0 counts as a failure even without an error code. Jobs for blank pages that were not
// fetched therefore set 200 themselves.
bool Failed(const FetchResult& r) { return r.error != S_OK || r.status >= 400 || r.status == 0; }

// A failed open reports its HRESULT, a negative number; otherwise the HTTP status goes out as it
// is, such as 404.
LONG StatusCode(const FetchResult& r) { return r.error != S_OK ? r.error : static_cast<LONG>(r.status); }

// ---- document objects ----

class CElement : public Counted,
                 public Stub_IHTMLElement,
                 public Stub_IHTMLInputElement,
                 public Stub_IHTMLBodyElement {
public:
    // Keeps copies of the parsed element and the address, so an element a host still holds works
    // on after its document has let go.
    CElement(const ParsedElement& e, const std::wstring& docUrl)
        : Counted("IHTMLElement (element)"), m_e(e), m_docUrl(docUrl) {}
    STANDIN_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // The input and body interfaces are offered for the matching tag alone, so a host can find
        // its fields by asking each element for IHTMLInputElement.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IHTMLElement))
            *ppv = static_cast<IHTMLElement*>(this);
        else if (IsEqualIID(riid, IID_IHTMLInputElement) && m_e.tag == L"input")
            *ppv = static_cast<IHTMLInputElement*>(this);
        else if (IsEqualIID(riid, IID_IHTMLBodyElement) && m_e.tag == L"body")
            *ppv = static_cast<IHTMLBodyElement*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_tagName(BSTR* p) override {
        *p = Bstr(m_e.tag);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_type(BSTR* p) override {
        *p = Bstr(m_e.type);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_name(BSTR* p) override {
        *p = Bstr(m_e.name);
        return S_OK;
    }
    // A missing value attribute is answered with null and `value=""` with an empty BSTR, both with
    // S_OK.
    HRESULT STDMETHODCALLTYPE get_value(BSTR* p) override {
        *p = m_e.hasValue ? Bstr(m_e.value) : nullptr;
        return S_OK;
    }
    // Stored and journaled with the document's address, so a test can tell which page or frame had
    // its scrolling set. A null string is kept as an empty one.
    HRESULT STDMETHODCALLTYPE put_scroll(BSTR v) override {
        m_scroll = v ? v : L"";
        Note("scroll " + Utf8(m_scroll) + " " + Utf8(m_docUrl));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_scroll(BSTR* p) override {
        *p = Bstr(m_scroll);
        return S_OK;
    }

private:
    ParsedElement m_e;
    std::wstring m_docUrl;
    // What get_scroll answers until a host sets something else.
    std::wstring m_scroll = L"auto";
};

class CCollection : public Counted, public Stub_IHTMLElementCollection {
public:
    // Holds a reference to each element, and the document's body is one of the same objects. Final
    // drops them, while an element a host has fetched stays alive by the host's own reference.
    explicit CCollection(std::vector<Ref<CElement>> items)
        : Counted("IHTMLElementCollection (all)"), m_items(std::move(items)) {}
    STANDIN_REFCOUNT
    void Final() override { m_items.clear(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&
            !IsEqualIID(riid, IID_IHTMLElementCollection))
            return E_NOINTERFACE;
        *ppv = static_cast<IHTMLElementCollection*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_length(LONG* p) override {
        *p = static_cast<LONG>(m_items.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE item(VARIANT name, VARIANT, IDispatch** pdisp) override {
        if (!pdisp) return E_POINTER;
        *pdisp = nullptr;
        VARIANT index;
        ::VariantInit(&index);
        // Whatever converts to a number is an index, so the string "2" works like the number 2. A
        // real name fails to convert and is answered with null and S_OK.
        if (FAILED(::VariantChangeType(&index, &name, 0, VT_I4))) return S_OK;  // names are not looked up
        // An index outside the list is no error either: the host gets S_OK and must test the
        // pointer.
        if (index.lVal >= 0 && static_cast<size_t>(index.lVal) < m_items.size()) {
            *pdisp = static_cast<IHTMLElement*>(m_items[index.lVal].get());
            (*pdisp)->AddRef();
        }
        return S_OK;
    }

private:
    std::vector<Ref<CElement>> m_items;
};

class CWindow : public Counted, public Stub_IHTMLWindow2 {
public:
    CWindow() : Counted("IHTMLWindow2 (window)") {}
    STANDIN_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // The frames collection interface is the base of IHTMLWindow2, so one pointer answers for
        // both.
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&
            !IsEqualIID(riid, IID_IHTMLFramesCollection2) && !IsEqualIID(riid, IID_IHTMLWindow2))
            return E_NOINTERFACE;
        *ppv = static_cast<IHTMLWindow2*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE focus() override {
        // Journaled and nothing more; no real window gets the focus from this call.
        Note("focus");
        return S_OK;
    }
};

class CDocument : public Counted, public Stub_IHTMLDocument2, public ICustomDoc {
public:
    // Builds the elements, the collection and the window up front, so later calls just hand out
    // what exists. `host` is remembered to tell, at the last release, whether the host's window is
    // still there; it may be null.
    CDocument(const std::wstring& url, const ParsedPage& page, HWND host)
        : Counted("IHTMLDocument2 (document)"), m_url(url), m_title(page.title), m_host(host) {
        std::vector<Ref<CElement>> all;
        for (const ParsedElement& e : page.elements) {
            Ref<CElement> el(new CElement(e, url));
            // The first body wins, and it is the same object as in the collection, so a scroll
            // setting made through one path is seen through the other.
            if (e.tag == L"body" && !m_body) m_body = el;
            all.push_back(el);
        }
        m_all = Ref<CCollection>(new CCollection(std::move(all)));
        m_window = Ref<CWindow>(new CWindow());
        m_inputs = 0;
        // The comparison adds 1 for an input and 0 for another tag. Hidden inputs and buttons made
        // with <input> count as well.
        for (const ParsedElement& e : page.elements) m_inputs += e.tag == L"input";
        // Resolved against the document's own address here, so painting and clicking can use the
        // links without knowing the base.
        for (const auto& link : page.links) m_links.emplace_back(Resolve(url, link.first), link.second);
    }
    STANDIN_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IHTMLDocument) ||
            IsEqualIID(riid, IID_IHTMLDocument2))
            *ppv = static_cast<IHTMLDocument2*>(this);
        else if (IsEqualIID(riid, __uuidof(ICustomDoc)))
            *ppv = static_cast<ICustomDoc*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_all(IHTMLElementCollection** p) override {
        *p = m_all.get();
        (*p)->AddRef();
        return S_OK;
    }
    // A page without a body tag gives null with S_OK.
    HRESULT STDMETHODCALLTYPE get_body(IHTMLElement** p) override {
        *p = m_body ? static_cast<IHTMLElement*>(m_body.get()) : nullptr;
        if (*p) (*p)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_parentWindow(IHTMLWindow2** p) override {
        *p = m_window.get();
        (*p)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_title(BSTR* p) override {
        *p = Bstr(m_title);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_URL(BSTR* p) override {
        *p = Bstr(m_url);
        return S_OK;
    }
    // ICustomDoc: the document holds the handler until it is withdrawn or the
    // document goes, which can be long after its control (MSHTML lets go later).
    HRESULT STDMETHODCALLTYPE SetUIHandler(IDocHostUIHandler* handler) override {
        // The old handler is released before the new one is taken, and null simply clears it. The
        // journal line carries the address, because frames have documents of their own.
        m_handler.reset();
        m_handler = Ref<IDocHostUIHandler>::Share(handler);
        Note(std::string(handler ? "uihandler set " : "uihandler cleared ") + Utf8(m_url));
        return S_OK;
    }
    // The host flags the document asks for once it is in place: of its own
    // handler when the host installed one.
    void AskHostInfo() {
        // Without a handler of its own the document asks nothing here; the site's handler is asked
        // by ProbeSiteHostInfo, under a different journal word.
        if (!m_handler) return;
        DOCHOSTUIINFO info = {};
        // The host reads cbSize to learn which version of the structure it was given.
        info.cbSize = sizeof(info);
        if (SUCCEEDED(m_handler->GetHostInfo(&info))) Note("hostinfo doc " + Hex(info.dwFlags));
    }
    void Final() override {
        if (m_handler) {
            // With no host window known, the handler is released in the normal way. Once a known
            // window is gone, the reference is dropped without a call, as the handler's code may
            // be gone too.
            if (m_host && !::IsWindow(m_host)) {
                // The call would land in a host that has gone: record it instead.
                Fault("document " + Utf8(m_url) + " released its UI handler after the host had gone");
                m_handler.abandon();
            } else {
                m_handler.reset();
            }
        }
        m_all.reset();
        m_body.reset();
        m_window.reset();
    }

    // A borrowed pointer: a caller that keeps it beyond the next call shares it first, as
    // CurrentHandler does.
    IDocHostUIHandler* Handler() const { return m_handler.get(); }
    const std::wstring& Title() const { return m_title; }
    int Inputs() const { return m_inputs; }
    const std::vector<std::pair<std::wstring, std::wstring>>& Links() const { return m_links; }

private:
    std::wstring m_url, m_title;
    Ref<CCollection> m_all;
    Ref<CElement> m_body;
    Ref<CWindow> m_window;
    Ref<IDocHostUIHandler> m_handler;
    HWND m_host;
    int m_inputs = 0;
    std::vector<std::pair<std::wstring, std::wstring>> m_links;
};

Ref<CDocument> MakeDocument(const std::wstring& url, const std::wstring& html, HWND host) {
    return Ref<CDocument>(new CDocument(url, ParseHtml(html), host));
}

// Documents a control has let go of are released from a later message, as MSHTML
// does, so a host that tears down without withdrawing its handler is caught.
const UINT WM_RELEASE_ORPHANS = WM_APP + 78;
// One window for the whole process, made by the first thread that prepares itself. Its messages,
// and with them the delayed releases, run in that thread.
HWND g_orphanWnd = nullptr;
std::vector<Ref<CDocument>> g_orphans;

// Moves the caller's reference into the waiting list and leaves the caller's Ref empty. The
// document stays alive until the posted message is handled, so its handler is released after the
// control's own call has returned.
void ReleaseLater(Ref<CDocument>& doc) {
    if (!doc) return;
    g_orphans.push_back(doc);
    doc.reset();
    if (g_orphanWnd) ::PostMessageW(g_orphanWnd, WM_RELEASE_ORPHANS, 0, 0);
}

void ReleaseOrphans() {
    std::vector<Ref<CDocument>> orphans;
    // Swapped into a local list, whose end releases the documents. A release can run host code
    // that lets go of more documents, and those go into the emptied global list instead of the one
    // being destroyed.
    orphans.swap(g_orphans);
}

// Has a body tag, so get_body works on blank pages and on failed frames.
const wchar_t kBlankHtml[] = L"<html><body></body></html>";

// A subframe: its own pDisp with its own document.
class CFrame : public Counted, public Stub_IWebBrowser2 {
public:
    // Serves as the pDisp of a frame's events and as the holder of its document. The control fills
    // in the address and the document directly. Unlike the page's own document, a frame's is
    // released at once and not from a later message.
    CFrame() : Counted("IWebBrowser2 (frame)") {}
    STANDIN_REFCOUNT
    void Final() override { m_doc.reset(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) && !IsEqualIID(riid, IID_IWebBrowser) &&
            !IsEqualIID(riid, IID_IWebBrowserApp) && !IsEqualIID(riid, IID_IWebBrowser2))
            return E_NOINTERFACE;
        *ppv = static_cast<IWebBrowser2*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Document(IDispatch** p) override {
        *p = m_doc ? static_cast<IHTMLDocument2*>(m_doc.get()) : nullptr;
        if (*p) (*p)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR* p) override {
        *p = Bstr(m_url);
        return S_OK;
    }
    std::wstring m_url;
    Ref<CDocument> m_doc;
};

// ---- the control ----

class CStandInBrowser;

class CEventPoint : public Counted, public Stub_IConnectionPoint {
public:
    // The owner is kept as a bare pointer. The control holds this object, so a counted pointer
    // back would keep both alive for good; Detach clears it when the control goes.
    explicit CEventPoint(IConnectionPointContainer* owner) : Counted("IConnectionPoint (events)"), m_owner(owner) {}
    STANDIN_REFCOUNT
    void Final() override { m_sinks.clear(); }
    bool HasSinks() const { return !m_sinks.empty(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IConnectionPoint)) return E_NOINTERFACE;
        *ppv = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) override {
        *pIID = DIID_DWebBrowserEvents2;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** pp) override {
        *pp = m_owner;
        // After Detach the caller gets null and an error, even if it still holds this object.
        if (!m_owner) return E_UNEXPECTED;
        m_owner->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
        if (!sink || !cookie) return E_POINTER;
        IDispatch* disp = nullptr;
        // A sink that does not know the events interface by name is taken through IDispatch, which
        // is what Invoke needs.
        if (FAILED(sink->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void**>(&disp))) &&
            FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))))
            return CONNECT_E_CANNOTCONNECT;
        *cookie = ++m_next;
        // Adopts the reference QueryInterface gave. Cookies start at 1, so a host can use 0 for
        // "not advised".
        m_sinks.push_back({*cookie, Ref<IDispatch>(disp)});
        Note("advise");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
        for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
            if (it->first == cookie) {
                // Erasing the entry releases the sink. The loop is left right away, since the
                // iterator is no longer valid.
                m_sinks.erase(it);
                Note("unadvise");
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }
    // Calls every sink; `args` in declared order.
    void Fire(DISPID id, std::vector<VARIANTARG> args) {
        // DISPPARAMS holds its arguments last to first. For BeforeNavigate2 with its 7 arguments,
        // Cancel ends up at index 0 and pDisp at index 6.
        std::reverse(args.begin(), args.end());
        DISPPARAMS params = {args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        // A copy with references of its own: a sink may unadvise itself or others during the call
        // without upsetting the loop. One removed this way still gets the current event. What
        // Invoke returns is ignored.
        auto sinks = m_sinks;
        for (auto& s : sinks) s.second->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
    void Detach() {
        m_owner = nullptr;
        m_sinks.clear();
    }

private:
    IConnectionPointContainer* m_owner;
    DWORD m_next = 0;
    std::vector<std::pair<DWORD, Ref<IDispatch>>> m_sinks;
};

// Carries a FetchJob in lParam, and whoever handles the message owns it.
const UINT WM_FETCHED = WM_APP + 77;

// A page fetch fires the full run of events, a refresh just swaps the document, and a frame fetch
// belongs to the page that queued it. The last kind fetches nothing: it is a message that moves on
// to the next frame.
enum JobKind { JOB_PAGE, JOB_REFRESH, JOB_FRAME, JOB_NEXT_FRAME };

// Made on the heap and owned by one side at a time: the code or thread that fills it, then the
// posted message, then OnMessage, which deletes it. A failed post leaves it with the sender, who
// deletes it.
struct FetchJob {
    FetchJob(HWND n, LONG i, const std::wstring& u, JobKind k) : notify(n), id(i), url(u), kind(k) {}
    // Copied into the job so that the fetch thread can report back without touching the control.
    HWND notify;
    LONG id;
    std::wstring url;
    JobKind kind;
    FetchResult result;
    // Compared with m_page on arrival; a difference means the page has moved on and the job is
    // dropped.
    LONG page = 0;      // the page a frame job belongs to
    Ref<CFrame> frame;  // for JOB_FRAME
    int hops = 0;       // script navigations that led to this frame's address
};

LRESULT CALLBACK StandInWndProc(HWND, UINT, WPARAM, LPARAM);

void RegisterClasses() {
    // Both the class factory and the control's constructor come here, and the second call has
    // nothing to do.
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = StandInWndProc;
    wc.hInstance = g_module;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kStandInViewClass;
    ::RegisterClassW(&wc);
    // The same structure serves for the second class, whose windows are message-only and need no
    // background.
    wc.hbrBackground = nullptr;
    wc.lpszClassName = L"StandInMessages";
    ::RegisterClassW(&wc);
}

// Watches the thread's COM: objects still alive when its last uninitialise comes
// would outlive the library that COM is about to unload.
class CInitializeSpy : public IInitializeSpy {
public:
    // The spy is a static object, so its counts are fixed numbers and QueryInterface takes no
    // reference.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IInitializeSpy)) return E_NOINTERFACE;
        *ppv = static_cast<IInitializeSpy*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE PreInitialize(DWORD, DWORD) override { return S_OK; }
    // COM returns this value to the caller of CoInitialize, so the original result has to be
    // passed on.
    HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT hr, DWORD, DWORD) override { return hr; }
    HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD refs) override {
        // More than 1 means that other initialisations of this thread are still open and COM stays
        // up. The objects are judged at the last one.
        if (refs != 1) return S_OK;
        // Read once, so that the journal line and the fault name the same number.
        LONG live = g_live;
        Note("com uninit alive " + std::to_string(live));
        if (live) Fault(std::to_string(live) + " objects alive when COM was uninitialised");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD) override { return S_OK; }
};

CInitializeSpy g_spy;

// Once per thread that creates controls: the spy, and the window that releases
// let-go documents. The library stays loaded for good, so neither can outlive it.
void PrepareThread() {
    // One flag per thread, because an initialise spy watches the thread that registered it.
    static thread_local bool prepared = false;
    if (prepared) return;
    prepared = true;
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCWSTR>(&g_module), &self);
    ULARGE_INTEGER cookie;
    ::CoRegisterInitializeSpy(&g_spy, &cookie);
    // Later threads find the window already there and share it.
    if (!g_orphanWnd)
        g_orphanWnd =
            ::CreateWindowExW(0, L"StandInMessages", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_module, nullptr);
}

// Takes no reference: the argument is borrowed for the length of the event, and the caller must
// keep the object alive. Fire clears no arguments, so nothing is released too often.
VARIANTARG Dispatch(IDispatch* d) {
    VARIANTARG v;
    ::VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = d;
    return v;
}
// IE passes its event arguments as VARIANTs by reference, so `inner` must live until Fire has
// returned.
VARIANTARG ByRef(VARIANT* inner) {
    VARIANTARG v;
    ::VariantInit(&v);
    v.vt = VT_VARIANT | VT_BYREF;
    v.pvarVal = inner;
    return v;
}
// The sink writes its answer through this pointer, and the caller reads it after Fire.
VARIANTARG BoolRef(VARIANT_BOOL* b) {
    VARIANTARG v;
    ::VariantInit(&v);
    v.vt = VT_BOOL | VT_BYREF;
    v.pboolVal = b;
    return v;
}

// VARIANTs that own their BSTRs for the length of one event.
struct OwnedVariant {
    VARIANT v;
    OwnedVariant() { ::VariantInit(&v); }
    explicit OwnedVariant(const std::wstring& s) {
        ::VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = Bstr(s);
    }
    explicit OwnedVariant(LONG i) {
        ::VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = i;
    }
    // Frees the BSTR made in the constructor; a number needs nothing freed.
    ~OwnedVariant() { ::VariantClear(&v); }
    // A copy would share the BSTR and free it a second time.
    OwnedVariant(const OwnedVariant&) = delete;
    OwnedVariant& operator=(const OwnedVariant&) = delete;
};

class CStandInBrowser : public Counted,
                        public Stub_IWebBrowser2,
                        public Stub_IOleObject,
                        public Stub_IOleInPlaceObject,
                        public Stub_IOleInPlaceActiveObject,
                        public Stub_IPersistStreamInit,
                        public Stub_IConnectionPointContainer {
public:
    // The window classes must exist before the windows are made. The hidden message window
    // receives finished fetches even while the control has no view window, so a page can load
    // before activation.
    CStandInBrowser() : Counted("IWebBrowser2 (control)") {
        RegisterClasses();
        PrepareThread();
        m_point = Ref<CEventPoint>(new CEventPoint(this));
        m_msgWnd = ::CreateWindowExW(0, L"StandInMessages", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_module, nullptr);
        ::SetWindowLongPtrW(m_msgWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        Note("create");
    }
    void Final() override {
        Note("destroyed");
        // Checked before Detach, which empties the sink list and would hide the fault.
        if (m_point->HasSinks()) Fault("a sink was still advised when the control was destroyed");
        m_point->Detach();
        m_point.reset();
        if (m_viewWnd) ::DestroyWindow(m_viewWnd);
        // The message window's user data is cleared before the window goes, so the messages of its
        // destruction reach the default procedure and not a control that is letting go.
        m_viewWnd = nullptr;
        ::SetWindowLongPtrW(m_msgWnd, GWLP_USERDATA, 0);
        ::DestroyWindow(m_msgWnd);
        m_msgWnd = nullptr;
        // The document is released from a later message, after the control has gone, which shows
        // whether the host withdrew its handler in time.
        ReleaseLater(m_doc);
        m_frames.clear();
        m_site.reset();
        m_inPlaceSite.reset();
        m_frame.reset();
    }
    STANDIN_REFCOUNT

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // These answers share one pointer. COM requires a fixed one for IUnknown, and the
        // IDispatch answer equals the pDisp of the page's own events, so a host can tell the page
        // from its frames.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IWebBrowser) ||
            IsEqualIID(riid, IID_IWebBrowserApp) || IsEqualIID(riid, IID_IWebBrowser2))
            *ppv = static_cast<IWebBrowser2*>(this);
        else if (IsEqualIID(riid, IID_IOleObject))
            *ppv = static_cast<IOleObject*>(this);
        else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceObject))
            *ppv = static_cast<IOleInPlaceObject*>(this);
        else if (IsEqualIID(riid, IID_IOleInPlaceActiveObject))
            *ppv = static_cast<IOleInPlaceActiveObject*>(this);
        else if (IsEqualIID(riid, IID_IPersist) || IsEqualIID(riid, IID_IPersistStreamInit))
            *ppv = static_cast<IPersistStreamInit*>(this);
        else if (IsEqualIID(riid, IID_IConnectionPointContainer))
            *ppv = static_cast<IConnectionPointContainer*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    // IWebBrowser2
    HRESULT STDMETHODCALLTYPE Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
        // The BSTR's own length is used. Null becomes an empty address, which still goes through
        // Begin and its BeforeNavigate2.
        std::wstring u = url ? std::wstring(url, ::SysStringLen(url)) : std::wstring();
        Note("navigate " + Utf8(u));
        // A navigation the host asks for starts a new allowance of script moves.
        m_scriptHops = 0;
        Begin(u);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate2(VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
        std::wstring u = VariantString(url);
        Note("navigate2 " + Utf8(u));
        m_scriptHops = 0;
        Begin(u);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Refresh() override {
        Note("refresh");
        // Pages at "about:" addresses are left as they are. The refresh is not marked as pending,
        // so Stop does not report it as aborted, get_Busy does not show it, and it fires no
        // events.
        if (!m_url.empty() && m_url.rfind(L"about:", 0) != 0) StartFetch(m_url, JOB_REFRESH);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        Note("stop");
        // For a page that is still being fetched the host gets NavigateError with E_ABORT during
        // this call.
        AbortPending();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Silent(VARIANT_BOOL b) override {
        m_silent = b != VARIANT_FALSE;
        Note(std::string("silent ") + (m_silent ? "1" : "0"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Silent(VARIANT_BOOL* b) override {
        *b = m_silent ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_RegisterAsDropTarget(VARIANT_BOOL b) override {
        // Journaled only; the control registers no drop target.
        Note(std::string("droptarget ") + (b ? "1" : "0"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Document(IDispatch** p) override {
        // Null with S_OK until the first page has arrived and again after Close. The host owns the
        // reference it gets.
        if (!p) return E_POINTER;
        *p = m_doc ? static_cast<IHTMLDocument2*>(m_doc.get()) : nullptr;
        if (*p) (*p)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR* p) override {
        if (!p) return E_POINTER;
        *p = Bstr(m_url);
        return S_OK;
    }
    // Busy covers the page's own fetch and the frames that follow, up to the page's
    // DocumentComplete.
    HRESULT STDMETHODCALLTYPE get_Busy(VARIANT_BOOL* p) override {
        *p = m_pendingId || m_loadingFrames ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    // IOleObject
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override {
        // The site has to be stored first, since AskAmbients reads it. With null the old site is
        // released and nothing is asked.
        m_site = Ref<IOleClientSite>::Share(site);
        Note(site ? "site set" : "site cleared");
        if (site) {
            AskAmbients();
            NoteFeatures();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** pp) override {
        *pp = m_site.get();
        if (*pp) (*pp)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close(DWORD) override {
        Note("close");
        // Aborting comes first and can fire NavigateError, so the host can still read the document
        // during that event.
        AbortPending();
        ReleaseLater(m_doc);
        m_frames.clear();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND, LPCRECT) override {
        // Other verbs, such as hide, are refused before the state is looked at.
        if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_SHOW && verb != OLEIVERB_UIACTIVATE)
            return OLEOBJ_E_INVALIDVERB;
        // IE asks for OLEMISC_SETCLIENTSITEFIRST and cannot activate without its site.
        if (!m_site) {
            Fault("DoVerb before SetClientSite");
            return E_UNEXPECTED;
        }
        IOleClientSite* site = activeSite ? activeSite : m_site.get();
        if (!m_viewWnd) {
            IOleInPlaceSite* ip = nullptr;
            // Without an in-place site there is nowhere to put the window, and no state has
            // changed yet.
            if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&ip)))) return E_NOINTERFACE;
            m_inPlaceSite = Ref<IOleInPlaceSite>(ip);
            // S_FALSE is a refusal as well, so the test is for S_OK and not for success in
            // general.
            if (ip->CanInPlaceActivate() != S_OK) return E_FAIL;
            // OLE has the object announce its activation before it asks for the window context.
            ip->OnInPlaceActivate();
            IOleInPlaceFrame* frame = nullptr;
            IOleInPlaceUIWindow* doc = nullptr;
            RECT pos = {}, clip = {};
            OLEINPLACEFRAMEINFO info = {};
            info.cb = sizeof(info);
            ip->GetWindowContext(&frame, &doc, &pos, &clip, &info);
            // The frame is kept for SetActiveObject. The document window is not used, so its
            // reference is given back at once.
            m_frame = Ref<IOleInPlaceFrame>(frame);
            if (doc) doc->Release();
            HWND parent = nullptr;
            ip->GetWindow(&parent);
            // Documents made from now on get this window, to check at their last release whether
            // the host still exists.
            m_hostWnd = parent;
            // Placed where the host said. The control's address is attached after creation, so the
            // first messages of the window go to the default procedure.
            m_viewWnd = ::CreateWindowExW(0, kStandInViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, pos.left,
                                          pos.top, pos.right - pos.left, pos.bottom - pos.top, parent, nullptr,
                                          g_module, nullptr);
            ::SetWindowLongPtrW(m_viewWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            // The view window exists by now, so when the host answers OnPosRectChange by calling
            // SetObjectRects, there is a window to move.
            Note("inplace activate");
            // As IE does once it knows its size: the host answers with the rectangles.
            Note("posrect " + Hex(static_cast<unsigned long>(ip->OnPosRectChange(&pos))));
        }
        if (verb == OLEIVERB_UIACTIVATE) {
            if (!m_uiActive) {
                // Set before the host is called, so a second UIACTIVATE from within these calls
                // does not announce it all again.
                m_uiActive = true;
                // Gives the host's frame the interface through which it passes keystrokes to
                // TranslateAccelerator.
                if (m_frame) m_frame->SetActiveObject(this, L"StandIn");
                if (m_inPlaceSite) m_inPlaceSite->OnUIActivate();
                Note("ui activate");
            }
            // A UI-active page takes the keyboard focus into its own window.
            if (m_viewWnd && ::GetFocus() != m_viewWnd) ::SetFocus(m_viewWnd);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* status) override {
        *status = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                  OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
        return S_OK;
    }

    // IOleWindow (both in-place interfaces)
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* phwnd) override {
        *phwnd = m_viewWnd;
        // Before activation and after deactivation there is no window, and the host gets null with
        // an error.
        return m_viewWnd ? S_OK : E_FAIL;
    }
    // IOleInPlaceObject
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override {
        if (!m_viewWnd) return S_OK;
        // The UI goes first, while the frame and the site that must hear of it are still held.
        // Then the window is destroyed, the site is told, and its references are dropped last. A
        // second call finds no window and does nothing.
        UIDeactivate();
        ::DestroyWindow(m_viewWnd);
        m_viewWnd = nullptr;
        if (m_inPlaceSite) m_inPlaceSite->OnInPlaceDeactivate();
        m_inPlaceSite.reset();
        m_frame.reset();
        Note("inplace deactivate");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UIDeactivate() override {
        if (!m_uiActive) return S_OK;
        // Cleared before the host is called, so a nested call returns at once.
        m_uiActive = false;
        // Null takes back the pointer that SetActiveObject stored at activation.
        if (m_frame) m_frame->SetActiveObject(nullptr, nullptr);
        if (m_inPlaceSite) Note("ui deactivate " + Hex(static_cast<unsigned long>(m_inPlaceSite->OnUIDeactivate(FALSE))));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT pos, LPCRECT) override {
        // Moves the window without changing its order or taking the focus. The clip rectangle is
        // not used, and before activation the call has no effect.
        if (m_viewWnd && pos)
            ::SetWindowPos(m_viewWnd, nullptr, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        return S_OK;
    }
    // IOleInPlaceActiveObject
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG msg) override {
        if (!msg) return E_POINTER;
        Note("accel " + Hex(msg->message) + " " + Hex(static_cast<unsigned long>(msg->wParam)));
        // S_FALSE tells the host to go on handling the key itself. The switch lets a test see what
        // the host does when the page has eaten it.
        return g_consumeAccelerators ? S_OK : S_FALSE;
    }
    // IPersistStreamInit
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
        *clsid = kClsidWebBrowser;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE InitNew() override {
        Note("initnew");
        return S_OK;
    }
    // IConnectionPointContainer
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        // DWebBrowserEvents2 is the one event set on offer; a host asking for another learns so
        // from the error code.
        if (!IsEqualIID(riid, DIID_DWebBrowserEvents2)) return CONNECT_E_NOCONNECTION;
        if (!m_point) return E_UNEXPECTED;
        *pp = m_point.get();
        (*pp)->AddRef();
        return S_OK;
    }

    // ---- driving ----

    LRESULT OnMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_FETCHED) {
            // Takes over the job from the message, so it is deleted on leaving, whatever the
            // events do.
            std::unique_ptr<FetchJob> job(reinterpret_cast<FetchJob*>(lParam));
            Ref<CStandInBrowser> keep = Ref<CStandInBrowser>::Share(this);  // an owner may release us from an event
            Completed(*job);
            return 0;
        }
        if (message == WM_COPYDATA) {
            auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lParam);
            if (!cds) return 0;
            std::wstring text;
            // cbData counts bytes. "ab" sent with its zero is 6 bytes, so 3 characters are copied
            // and the zero is trimmed below; without the zero the result is the same.
            if (cds->lpData && cds->cbData >= sizeof(wchar_t))
                text.assign(static_cast<const wchar_t*>(cds->lpData), cds->cbData / sizeof(wchar_t));
            while (!text.empty() && text.back() == 0) text.pop_back();
            // The host may release the control from an event fired below, and its members are
            // still used afterwards.
            Ref<CStandInBrowser> keep = Ref<CStandInBrowser>::Share(this);
            switch (cds->dwData) {
            // 1 tells the sender that the code was understood; an unknown code gives 0.
            case kStandInClick: Note("click " + Utf8(text)); m_scriptHops = 0; Begin(text); return 1;
            case kStandInStop: Stop(); return 1;
            case kStandInContextMenu: ProbeContextMenu(); return 1;
            case kStandInExternal: ProbeExternal(); return 1;
            default: return 0;
            }
        }
        if (message == WM_SETFOCUS && hWnd == m_viewWnd) {
            Note("page focus");
            return 0;
        }
        if (message == WM_PAINT && hWnd == m_viewWnd) {
            Paint();
            return 0;
        }
        if (message == WM_LBUTTONUP && hWnd == m_viewWnd) {
            // A person's click on a painted link follows it, as a click in IE would.
            POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            for (const auto& link : m_linkRects) {
                if (!::PtInRect(&link.first, pt)) continue;
                Ref<CStandInBrowser> keep = Ref<CStandInBrowser>::Share(this);
                // A copy, because Begin runs host code that can lead to a repaint, and a repaint
                // replaces the list this link belongs to.
                std::wstring url = link.second;
                Note("click " + Utf8(url));
                Begin(url);
                return 0;
            }
            return 0;
        }
        // Outside the client area the default procedure picks the cursor. TRUE ends the handling,
        // or the class's arrow would be set again.
        if (message == WM_SETCURSOR && hWnd == m_viewWnd && LOWORD(lParam) == HTCLIENT) {
            POINT pt;
            ::GetCursorPos(&pt);
            ::ScreenToClient(m_viewWnd, &pt);
            bool onLink = false;
            for (const auto& link : m_linkRects) onLink = onLink || ::PtInRect(&link.first, pt);
            ::SetCursor(::LoadCursorW(nullptr, onLink ? IDC_HAND : IDC_ARROW));
            return TRUE;
        }
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    }

private:
    // The cast picks one of several base interfaces, since IDispatch alone would be ambiguous or
    // give a different pointer from QueryInterface.
    IDispatch* TopDisp() { return static_cast<IWebBrowser2*>(this); }

    // As IE does once it has its site: what it may download, whether it runs for a
    // user and whether it may show dialogs, from the site's ambient properties.
    void AskAmbients() {
        IDispatch* ambient = nullptr;
        // A site without IDispatch has no ambient properties, and the journal says so in one line.
        if (FAILED(m_site->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient))) || !ambient) {
            Note("ambient none");
            return;
        }
        // The order here is the order of the journal lines.
        static const struct {
            DISPID id;
            const char* name;
        } kAmbients[] = {{DISPID_AMBIENT_DLCONTROL, "dlcontrol"},
                         {DISPID_AMBIENT_USERMODE, "usermode"},
                         {DISPID_AMBIENT_SILENT, "silent"},
                         {DISPID_AMBIENT_OFFLINEIFNOTCONNECTED, "offline"}};
        for (const auto& a : kAmbients) {
            VARIANT v;
            ::VariantInit(&v);
            DISPPARAMS none = {nullptr, nullptr, 0, 0};
            // An answer is journaled by its type: the VT_I4 value 16 gives "ambient dlcontrol 10"
            // in hex, a boolean gives "true" or "false", a refusal its error code, and another
            // type just its number.
            HRESULT hr = ambient->Invoke(a.id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
            std::string answer;
            if (FAILED(hr))
                answer = "error " + Hex(static_cast<unsigned long>(hr));
            else if (v.vt == VT_I4)
                answer = Hex(static_cast<unsigned long>(v.lVal));
            else if (v.vt == VT_BOOL)
                answer = v.boolVal ? "true" : "false";
            else
                answer = "vt " + std::to_string(v.vt);
            ::VariantClear(&v);
            Note(std::string("ambient ") + a.name + " " + answer);
        }
        ambient->Release();
    }
    // The process's feature controls as the control finds them: bit n for feature n.
    void NoteFeatures() {
        unsigned long on = 0;
        // A set bit stands for an enabled feature: with features 0 and 2 on, 1 + 4 gives "features
        // 5". The state of the process is asked, so what the host set earlier is what counts.
        for (int f = 0; f < FEATURE_ENTRY_COUNT; ++f)
            if (::CoInternetIsFeatureEnabled(static_cast<INTERNETFEATURELIST>(f), GET_FEATURE_FROM_PROCESS) == S_OK)
                on |= 1ul << f;
        Note("features " + Hex(on));
    }

    // BeforeNavigate2; true when the host cancelled.
    bool FireBeforeNavigate(IDispatch* frame, const std::wstring& url) {
        // These own their strings until the event is over. The post data stays an empty VARIANT,
        // since no form is ever sent.
        OwnedVariant vUrl(url), vFlags(LONG(0)), vTarget(std::wstring(L"")), vPost, vHeaders(std::wstring(L""));
        // The sink sets this through the pointer; left alone, the navigation goes on.
        VARIANT_BOOL cancel = VARIANT_FALSE;
        m_point->Fire(DISPID_BEFORENAVIGATE2, {Dispatch(frame), ByRef(&vUrl.v), ByRef(&vFlags.v), ByRef(&vTarget.v),
                                               ByRef(&vPost.v), ByRef(&vHeaders.v), BoolRef(&cancel)});
        if (cancel) Note("cancelled " + Utf8(url));
        return cancel != VARIANT_FALSE;
    }
    // Used for NavigateComplete2 and DocumentComplete, which take the same two arguments.
    void FireUrlEvent(DISPID id, IDispatch* frame, const std::wstring& url) {
        OwnedVariant vUrl(url);
        BSTR text = vUrl.v.bstrVal;
        VARIANT byRef;
        ::VariantInit(&byRef);
        byRef.vt = VT_BSTR | VT_BYREF;
        // Points at a BSTR that vUrl still owns, so this second VARIANT must not be cleared.
        byRef.pbstrVal = &text;
        // The extra level is used for NavigateComplete2 alone; DocumentComplete keeps the plain
        // form whatever the switch says.
        bool asRef = g_urlByRef && id == DISPID_NAVIGATECOMPLETE2;
        m_point->Fire(id, {Dispatch(frame), ByRef(asRef ? &byRef : &vUrl.v)});
    }
    // NavigateError; true when the host cancelled the error page.
    bool FireNavigateError(IDispatch* frame, const std::wstring& url, LONG status) {
        OwnedVariant vUrl(url), vTarget(std::wstring(L"")), vStatus(status);
        // The form by reference needs a value that lives until the event is over.
        LONG statusCell = status;
        // The number is the same in each form and just the type changes, so a host has to read all
        // four alike.
        switch (g_statusForm) {
        case 1: vStatus.v.vt = VT_UI4; vStatus.v.ulVal = static_cast<ULONG>(status); break;
        case 2: vStatus.v.vt = VT_ERROR; vStatus.v.scode = status; break;
        case 3: vStatus.v.vt = VT_I4 | VT_BYREF; vStatus.v.plVal = &statusCell; break;
        default: break;
        }
        VARIANT_BOOL cancel = VARIANT_FALSE;
        m_point->Fire(DISPID_NAVIGATEERROR,
                      {Dispatch(frame), ByRef(&vUrl.v), ByRef(&vTarget.v), ByRef(&vStatus.v), BoolRef(&cancel)});
        if (g_statusForm == 3) vStatus.v.vt = VT_EMPTY;  // not ours to clear
        Note("navigateerror " + Hex(static_cast<unsigned long>(status)) + " " + Utf8(url) +
             (cancel ? " cancelled" : " shown"));
        return cancel != VARIANT_FALSE;
    }
    // TitleChange takes its text as a plain BSTR, without the VARIANT by reference of the
    // navigation events. It is freed after the sinks have run.
    void FireTitle(const std::wstring& title) {
        VARIANTARG v;
        ::VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = Bstr(title);
        m_point->Fire(DISPID_TITLECHANGE, {v});
        ::SysFreeString(v.bstrVal);
    }

    // A document made before activation gets no host window, and its handler is then released
    // without the check for a host that has gone.
    Ref<CDocument> NewDocument(const std::wstring& url, const std::wstring& html) {
        return MakeDocument(url, html, m_hostWnd);
    }
    // The old document goes to the waiting list first, so its handler is released later and not in
    // the middle of a page change.
    void SetDocument(Ref<CDocument> doc) {
        ReleaseLater(m_doc);
        m_doc = doc;
    }

    void AbortPending() {
        if (m_loadingFrames) {
            // The page's remaining frames are dropped; its DocumentComplete never comes.
            m_loadingFrames = false;
            m_frameQueue.clear();
            // Frame jobs already under way carry the old number and are dropped when they arrive.
            ++m_page;
        }
        if (!m_pendingId) return;
        // Copied and cleared before the event. A host that navigates again from NavigateError then
        // finds nothing pending, and its new fetch is not wiped out afterwards.
        std::wstring url = m_pendingUrl;
        m_pendingId = 0;
        m_pendingUrl.clear();
        // The answer is not used: an aborted navigation shows no error page, and the current page
        // stays.
        FireNavigateError(TopDisp(), url, E_ABORT);
    }

    void Post(FetchJob* job) {
        // A message that cannot be posted has no receiver to delete the job.
        if (!::PostMessageW(m_msgWnd, WM_FETCHED, 0, reinterpret_cast<LPARAM>(job))) delete job;
    }

    // What IE does with an address it was not told to cancel: false when it is
    // handed to another program or run as a script; otherwise the address whose
    // document is loaded (for mhtml: and view-source:, the address inside).
    bool Reach(const std::wstring& url, std::wstring& target) {
        const std::wstring scheme = SchemeOf(url);
        // The test uses the cleaned scheme, so a different case or tabs inside the word do not
        // hide a script address.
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
        // An address without a scheme is not handed over; it goes on to be fetched as it is.
        if (!scheme.empty() && !FetchedByUrlmon(scheme)) {
            HandOver(scheme, url);
            return false;
        }
        target = url;
        return true;
    }

    void Begin(const std::wstring& url) {
        // Asked before anything changes, so a cancelled navigation leaves the page and a running
        // fetch alone.
        if (FireBeforeNavigate(TopDisp(), url)) return;
        if (url.rfind(L"javascript", 0) == 0 || url.rfind(L"Javascript", 0) == 0) return;
        std::wstring target;
        if (!Reach(url, target)) return;
        // An address that was handed to another program has returned by now, so it does not stop a
        // fetch that is still running.
        AbortPending();
        // A blank page needs no request, but its result is posted like a real one: the host gets
        // the events after Navigate has returned, in the same order as for a fetched page.
        if (target.rfind(L"about:", 0) == 0) {
            FetchJob* job = new FetchJob(m_msgWnd, ++m_nextId, target, JOB_PAGE);
            job->result.status = 200;
            job->result.body = kBlankHtml;
            job->result.finalUrl = target;
            // Recorded before the post, as Completed accepts a page by comparing its id with this
            // one.
            m_pendingId = job->id;
            m_pendingUrl = target;
            Post(job);
            return;
        }
        StartFetch(target, JOB_PAGE);
    }

    void StartFetch(const std::wstring& url, JobKind kind, Ref<CFrame> frame = Ref<CFrame>(), int hops = 0) {
        Note("fetch " + Utf8(url));
        FetchJob* job = new FetchJob(m_msgWnd, ++m_nextId, url, kind);
        // The page as it is now; frames and their results are tied to it.
        job->page = m_page;
        job->frame = frame;
        job->hops = hops;
        // Just page fetches are pending in the sense of Stop and get_Busy. A newer one overwrites
        // the id, and the older result is then ignored on arrival.
        if (kind == JOB_PAGE) {
            m_pendingId = job->id;
            m_pendingUrl = url;
        }
        // The thread works on the job alone and reports by message, so the control may be
        // destroyed while a fetch is running.
        std::thread([job] {
            job->result = Fetch(job->url);
            if (PageAsksFault(job->result.body, L"thread")) CrashHere("in a fetch thread");
            if (!::PostMessageW(job->notify, WM_FETCHED, 0, reinterpret_cast<LPARAM>(job))) delete job;
        }).detach();
    }

    void Completed(FetchJob& job) {
        switch (job.kind) {
        case JOB_REFRESH:
            // A failed refresh keeps the old document, and one for an address the control has
            // since left is ignored. Neither case fires an event.
            if (!Failed(job.result) && job.url == m_url) SetDocument(NewDocument(m_url, job.result.body));
            return;
        case JOB_FRAME:
            // Stop or a new page has changed one of these two, and the frame has no place to go.
            if (job.page == m_page && m_loadingFrames) FrameFetched(job);
            return;
        case JOB_NEXT_FRAME:
            if (job.page == m_page && m_loadingFrames) LoadNextFrame();
            return;
        case JOB_PAGE:
            break;
        }
        if (job.id != m_pendingId) return;  // superseded or stopped
        // Cleared before the first event, so a navigation the host starts from there keeps its own
        // id.
        m_pendingId = 0;
        m_pendingUrl.clear();
        if (Failed(job.result)) {
            // A host that cancels shows an error of its own, and the previous page stays in place.
            if (FireNavigateError(TopDisp(), job.url, StatusCode(job.result))) return;
            ShowErrorPage(job.url, job.result);
            return;
        }
        // After redirects the page is where they ended, as IE reports it.
        m_url = job.result.finalUrl.empty() ? job.url : job.result.finalUrl;
        // From here on, jobs for frames of the previous page no longer match.
        ++m_page;
        // Replaced before NavigateComplete2, so a host that asks for the document in that event
        // gets the new one.
        SetDocument(NewDocument(m_url, job.result.body));
        m_frames.clear();
        // The events below may close the control or load another page. This reference keeps the
        // title readable in that case.
        Ref<CDocument> doc = m_doc;
        ProbeSiteHostInfo();  // a new document asks its site first
        FireUrlEvent(DISPID_NAVIGATECOMPLETE2, TopDisp(), m_url);
        if (PageAsksFault(job.result.body, L"deep")) {
            LeaveDeepStack();
            CrashHere("in the page's events beside a deep stack");
        }
        if (PageAsksFault(job.result.body, L"event")) CrashHere("in the page's events");
        // Asked after NavigateComplete2, because that is where a host can install its handler;
        // skipped if the document is no longer the current one.
        if (doc.get() == m_doc.get() && m_doc) m_doc->AskHostInfo();
        // A page without a title reports its address instead.
        FireTitle(doc->Title().empty() ? m_url : doc->Title());
        // Frames load one by one from later messages; the page completes after them.
        ParsedPage parsed = ParseHtml(job.result.body);
        m_frameQueue.clear();
        // Hop count 0 and no frame object: LoadNextFrame makes the frame when its turn comes.
        for (const std::wstring& src : parsed.frames) m_frameQueue.push_back({Resolve(m_url, src), Ref<CFrame>(), 0});
        m_pageScripts.clear();
        for (const std::wstring& target : parsed.scripts) m_pageScripts.push_back(Resolve(m_url, target));
        // Set even for a page without frames, so that LoadNextFrame is the one place that
        // completes a page.
        m_loadingFrames = true;
        LoadNextFrame();
    }

    void LoadNextFrame() {
        if (m_frameQueue.empty()) {
            // Cleared before DocumentComplete, so in that event the page no longer counts as
            // loading.
            m_loadingFrames = false;
            FireUrlEvent(DISPID_DOCUMENTCOMPLETE, TopDisp(), m_url);
            if (m_viewWnd) ::InvalidateRect(m_viewWnd, nullptr, TRUE);
            // The page's script moves it once it has loaded; a chain of such pages ends.
            if (!m_pageScripts.empty() && m_scriptHops < kScriptHops) {
                // With a limit of 3, pages A, B, C and D that each send on to the next load up to
                // D; there the count is 3, and D's own script is not followed.
                ++m_scriptHops;
                // Just the first target is used. The list is emptied before Begin, so a cancelled
                // move is not tried again.
                std::wstring target = m_pageScripts.front();
                m_pageScripts.clear();
                Begin(target);
            }
            return;
        }
        // Copied out before the erase, which would destroy the entry the rest of this method
        // reads.
        QueuedFrame queued = m_frameQueue.front();
        m_frameQueue.erase(m_frameQueue.begin());
        const std::wstring& url = queued.url;
        Ref<CFrame> frame = queued.frame;
        // An entry that already has a frame comes from a script that moved it. It keeps the same
        // object, so the host sees the same pDisp again.
        if (!frame) {
            frame = Ref<CFrame>(new CFrame());
            m_frames.push_back(frame);
        }
        IDispatch* disp = static_cast<IWebBrowser2*>(frame.get());
        // Remembered because the event below can stop the page or load another one.
        LONG page = m_page;
        std::wstring target;
        // A cancelled or handed-over frame gets no document and no further events, and the page
        // goes on with the next one.
        if (FireBeforeNavigate(disp, url) || !Reach(url, target)) {
            if (page != m_page || !m_loadingFrames) return;
            // Posted instead of called, so a long row of cancelled frames does not nest and Stop
            // can take effect in between.
            FetchJob* next = new FetchJob(m_msgWnd, ++m_nextId, url, JOB_NEXT_FRAME);
            next->page = m_page;
            Post(next);
            return;
        }
        if (page != m_page || !m_loadingFrames) return;
        if (target.rfind(L"about:", 0) == 0) {
            // A blank frame loads without a request.
            FetchJob* job = new FetchJob(m_msgWnd, ++m_nextId, target, JOB_FRAME);
            // The same marks StartFetch sets, so FrameFetched cannot tell this frame from a
            // fetched one.
            job->page = m_page;
            job->frame = frame;
            job->hops = queued.hops;
            job->result.status = 200;
            job->result.body = kBlankHtml;
            job->result.finalUrl = target;
            Post(job);
            return;
        }
        // The hop count travels with the job, as it belongs to this one frame and not to the page.
        StartFetch(target, JOB_FRAME, frame, queued.hops);
    }

    void FrameFetched(FetchJob& job) {
        Ref<CFrame> frame = job.frame;
        IDispatch* disp = static_cast<IWebBrowser2*>(frame.get());
        LONG page = m_page;
        const FetchResult& r = job.result;
        if (Failed(r)) {
            // A cancelled error leaves the frame without a new document, and the page still moves
            // on below.
            if (!FireNavigateError(disp, job.url, StatusCode(r))) {
                frame->m_url = L"res://ieframe.dll/http_" + std::to_wstring(r.status) + L".htm#" + job.url;
                frame->m_doc = NewDocument(frame->m_url, kBlankHtml);
                FireUrlEvent(DISPID_NAVIGATECOMPLETE2, disp, frame->m_url);
                FireUrlEvent(DISPID_DOCUMENTCOMPLETE, disp, frame->m_url);
            }
        } else {
            frame->m_url = r.finalUrl.empty() ? job.url : r.finalUrl;
            // Set before the two events, so a host can reach the frame's document through its
            // pDisp.
            frame->m_doc = NewDocument(frame->m_url, r.body);
            FireUrlEvent(DISPID_NAVIGATECOMPLETE2, disp, frame->m_url);
            FireUrlEvent(DISPID_DOCUMENTCOMPLETE, disp, frame->m_url);
            // A script in the frame moves the frame, before the page goes on.
            std::vector<std::wstring> scripts = ParseHtml(r.body).scripts;
            // Put at the front, so the moved frame loads before its siblings. A frame may move 3
            // times in a row. The page is checked again because the events above may have changed
            // it.
            if (!scripts.empty() && job.hops < kScriptHops && page == m_page && m_loadingFrames)
                m_frameQueue.insert(m_frameQueue.begin(), {Resolve(frame->m_url, scripts.front()), frame, job.hops + 1});
        }
        // If the host has moved on during the events, no further message is needed.
        if (page != m_page || !m_loadingFrames) return;
        FetchJob* next = new FetchJob(m_msgWnd, ++m_nextId, job.url, JOB_NEXT_FRAME);
        next->page = m_page;
        Post(next);
    }

    void ShowErrorPage(const std::wstring& url, const FetchResult& r) {
        // With an HTTP status the name is like "http_500"; without one the page counts as not
        // reachable and is called "dnserror".
        std::wstring page = L"res://ieframe.dll/" + std::wstring(r.status ? L"http_" + std::to_wstring(r.status) : L"dnserror") +
                            L".htm#" + url;
        // The error page's address becomes the control's own, so get_LocationURL reports it and
        // not the address that failed.
        m_url = page;
        ++m_page;
        SetDocument(NewDocument(page, L"<html><head><title>Navigation error</title></head><body></body></html>"));
        // No TitleChange comes with an error page, and its DocumentComplete follows at once since
        // it has no frames.
        FireUrlEvent(DISPID_NAVIGATECOMPLETE2, TopDisp(), page);
        FireUrlEvent(DISPID_DOCUMENTCOMPLETE, TopDisp(), page);
    }

    // The handler MSHTML would ask: the document's own once installed, else the site's.
    Ref<IDocHostUIHandler> CurrentHandler() {
        // The result holds a reference of its own, so the handler survives a host that withdraws
        // it during the call.
        if (m_doc && m_doc->Handler()) return Ref<IDocHostUIHandler>::Share(m_doc->Handler());
        IDocHostUIHandler* h = nullptr;
        // If the site does not offer the interface the pointer stays null, and the probes then do
        // nothing.
        if (m_site) m_site->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(&h));
        return Ref<IDocHostUIHandler>(h);
    }
    void ProbeSiteHostInfo() {
        IDocHostUIHandler* h = nullptr;
        // Asks the site even when the document has a handler, because this runs before a host has
        // had the chance to install one.
        if (!m_site || FAILED(m_site->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(&h)))) return;
        DOCHOSTUIINFO info = {};
        info.cbSize = sizeof(info);
        if (SUCCEEDED(h->GetHostInfo(&info))) Note("hostinfo site " + Hex(info.dwFlags));
        h->Release();
    }
    void ProbeContextMenu() {
        Ref<IDocHostUIHandler> h = CurrentHandler();
        if (!h) return;
        POINT pt = {10, 10};
        // 0 means that the host dealt with the menu itself, 1 that it left the menu to the
        // control. No menu is drawn here.
        Note("contextmenu " + Hex(static_cast<unsigned long>(h->ShowContextMenu(CONTEXT_MENU_DEFAULT, &pt, nullptr, nullptr))));
    }
    void ProbeExternal() {
        Ref<IDocHostUIHandler> h = CurrentHandler();
        if (!h) return;
        // Not null at first, so " null" in the journal shows that the host itself cleared the
        // pointer.
        IDispatch* external = reinterpret_cast<IDispatch*>(1);
        HRESULT hr = h->GetExternal(&external);
        Note("external " + Hex(static_cast<unsigned long>(hr)) + (external ? " set" : " null"));
        if (external && SUCCEEDED(hr)) external->Release();
    }

    void Paint() {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(m_viewWnd, &ps);
        RECT rc;
        ::GetClientRect(m_viewWnd, &rc);
        ::FillRect(dc, &rc, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        // The old font is kept to be put back before EndPaint, as a device context is to be
        // returned the way it came.
        HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
        ::SetBkMode(dc, TRANSPARENT);
        std::wstring text = L"[stand-in page] " + (m_doc ? m_doc->Title() : std::wstring()) + L"\n" + m_url;
        if (m_doc) text += L"\n" + std::to_wstring(m_doc->Inputs()) + L" input(s)";
        // A margin of 8 pixels on each side, for the text and the links.
        InflateRect(&rc, -8, -8);
        // The first call measures without drawing, and its bottom edge tells where the links
        // begin.
        RECT measured = rc;
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
        // The page's links, one a line, blue: a person can click them.
        std::vector<std::pair<RECT, std::wstring>> before;
        // The old positions are kept for the comparison below, and the list starts empty, so links
        // of a page that has gone can no longer be clicked.
        before.swap(m_linkRects);
        if (m_doc) {
            ::SetTextColor(dc, RGB(0, 0, 204));
            int y = measured.bottom + 8;
            for (const auto& link : m_doc->Links()) {
                // The query is cut from the text on screen, to keep the line short; the click
                // still uses the whole address.
                std::wstring line = L"> " + link.second + L"  (" + link.first.substr(0, link.first.find(L'?')) + L")";
                // Starts without height; measuring sets the height and the width to those of the
                // text. The stored rectangle is therefore as wide as the words, and a click to the
                // right of them hits nothing.
                RECT r = {rc.left, y, rc.right, y};
                ::DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &r, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
                ::DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &r, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
                m_linkRects.emplace_back(r, link.first);
                y = r.bottom + 4;
            }
        }
        for (size_t i = 0; i < m_linkRects.size(); ++i) {
            const RECT& r = m_linkRects[i].first;
            // Compared by position in the list. A repaint that changes nothing writes no lines,
            // and a test can wait for a new one to learn where to click.
            if (i < before.size() && ::EqualRect(&r, &before[i].first) && before[i].second == m_linkRects[i].second)
                continue;
            // Room enough: four numbers of up to 11 characters, 3 commas, " at " and the zero take
            // 52.
            char where[64];
            std::snprintf(where, sizeof(where), " at %ld,%ld,%ld,%ld", r.left, r.top, r.right, r.bottom);
            Note("link " + Utf8(m_linkRects[i].second) + where);
        }
        ::SelectObject(dc, old);
        ::EndPaint(m_viewWnd, &ps);
    }

    Ref<CEventPoint> m_point;
    Ref<IOleClientSite> m_site;
    Ref<IOleInPlaceSite> m_inPlaceSite;
    Ref<IOleInPlaceFrame> m_frame;
    Ref<CDocument> m_doc;
    // Keeps the page's frames alive after their events; emptied when a new page arrives or the
    // control closes.
    std::vector<Ref<CFrame>> m_frames;
    struct QueuedFrame {
        std::wstring url;
        Ref<CFrame> frame;  // null: a new frame of the page
        int hops;           // script navigations that led here
    };
    // The frames still to load, front first.
    std::vector<QueuedFrame> m_frameQueue;
    std::vector<std::wstring> m_pageScripts;  // where the page's scripts send it
    // The limit for a page's chain and, counted apart, for each frame's.
    static constexpr int kScriptHops = 3;
    int m_scriptHops = 0;                     // since the last navigation a host or person asked for
    // True from the arrival of a page until its own DocumentComplete, unless it is aborted.
    bool m_loadingFrames = false;
    LONG m_page = 0;  // counts the pages shown; a frame of an earlier page is dropped
    // Lives as long as the control, while the view window comes and goes with activation.
    HWND m_msgWnd = nullptr;
    HWND m_viewWnd = nullptr;
    std::vector<std::pair<RECT, std::wstring>> m_linkRects;  // as last painted
    HWND m_hostWnd = nullptr;
    bool m_uiActive = false;
    bool m_silent = false;
    std::wstring m_url;
    // Raised before use, so ids start at 1 and 0 can mean that nothing is pending.
    LONG m_nextId = 0;
    LONG m_pendingId = 0;
    std::wstring m_pendingUrl;
};

LRESULT CALLBACK StandInWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null for the window that releases documents, for a window still being created, and for a
    // message window whose control has let go.
    auto* control = reinterpret_cast<CStandInBrowser*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (message == WM_RELEASE_ORPHANS && hWnd == g_orphanWnd) {
        ReleaseOrphans();
        return 0;
    }
    // A fetch that finishes after the control has let go still owns its job, which is deleted
    // here.
    if (message == WM_FETCHED && !control) {
        delete reinterpret_cast<FetchJob*>(lParam);
        return 0;
    }
    if (control) return control->OnMessage(hWnd, message, wParam, lParam);
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}


// One static object serves all callers, so its counts are fixed and it is not among the live
// objects.
class CFactory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        // Lets a test try how a host copes when the control cannot be created.
        if (g_failCreate) {
            Note("create refused");
            return CLASS_E_CLASSNOTAVAILABLE;
        }
        auto* control = new CStandInBrowser();
        HRESULT hr = control->QueryInterface(riid, ppv);
        // Gives up the reference from new. On success the host's is the one left; if the interface
        // was refused, this is the last release and the control lets go at once.
        control->Release();
        return hr;
    }
    // Nothing to count, since PrepareThread pins the library in the process.
    HRESULT STDMETHODCALLTYPE LockServer(WINBOOL) override { return S_OK; }
};

CFactory g_factory;

// Lines for a caller's buffer, each ending in a newline; the size a buffer needs
// for all of them comes back.
int CopyLines(const std::vector<std::string>& lines, char* buffer, int size) {
    ::EnterCriticalSection(&g_journalLock);
    // Joined under the lock into a private copy, because another thread may add lines meanwhile.
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    ::LeaveCriticalSection(&g_journalLock);
    if (buffer && size > 0) {
        // A short buffer gets the beginning of the text, with one place kept for the closing zero.
        int n = std::min<int>(size - 1, static_cast<int>(all.size()));
        std::memcpy(buffer, all.data(), n);
        buffer[n] = 0;
    }
    // Counts the zero: the lines "a" and "bc" make 5 characters and give 6. A call with a null
    // buffer asks for this size, though lines may be added before the next call.
    return static_cast<int>(all.size()) + 1;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        // Set before the lock is created and before a window or a journal line is possible.
        g_module = instance;
        ::InitializeCriticalSection(&g_journalLock);
        ::DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        // Read once for both lines. Objects still alive now were not released by the host before
        // the process ended.
        LONG live = g_live;
        Note("process detach alive " + std::to_string(live));
        if (live) Fault(std::to_string(live) + " objects alive when the process ended");
        // With TARNLET_STANDIN_LINGER_MS the process lingers here, its windows gone, as
        // one whose control is slow to let go.
        wchar_t linger[16] = {};
        if (::GetEnvironmentVariableW(L"TARNLET_STANDIN_LINGER_MS", linger, 16))
            ::Sleep(std::wcstoul(linger, nullptr, 10));
    }
    return TRUE;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // No other class lives in this library, so a wrong registration shows up as an error.
    if (!IsEqualCLSID(clsid, kClsidWebBrowser)) return CLASS_E_CLASSNOTAVAILABLE;
    RegisterClasses();
    // The spy must be in place on this thread before the first control, to see the thread's last
    // uninitialise.
    PrepareThread();
    return g_factory.QueryInterface(riid, ppv);
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    LONG live = g_live;
    // COM should ask when the host is done, so objects still alive at that point are recorded as
    // the host's fault.
    if (live) Fault(std::to_string(live) + " objects alive when the library was asked to unload");
    return live == 0 ? S_OK : S_FALSE;
}

// Takes the size-then-copy form of CopyLines, so strings cross the library's edge without shared
// memory ownership.
__declspec(dllexport) int StandIn_Journal(char* buffer, int size) { return CopyLines(g_journal, buffer, size); }

__declspec(dllexport) void StandIn_Reset() {
    ::EnterCriticalSection(&g_journalLock);
    g_journal.clear();
    ::LeaveCriticalSection(&g_journalLock);
    // The switches go back to their defaults together with the journal, so that one test's
    // settings do not reach the next. The live count stays, as objects may still exist.
    g_consumeAccelerators = false;
    g_failCreate = false;
    g_statusForm = 0;
    g_urlByRef = false;
}

// Faults outlive a journal reset: only a new test starts them again.
__declspec(dllexport) void StandIn_ClearFaults() {
    ::EnterCriticalSection(&g_journalLock);
    g_faults.clear();
    ::LeaveCriticalSection(&g_journalLock);
}

__declspec(dllexport) int StandIn_Faults(char* buffer, int size) { return CopyLines(g_faults, buffer, size); }

__declspec(dllexport) void StandIn_SetEventForms(int statusForm, int urlByRef) {
    // Read when an event is fired, so a change also holds for controls that exist already. Numbers
    // other than 1, 2 and 3 give the plain VT_I4.
    g_statusForm = statusForm;
    g_urlByRef = urlByRef != 0;
}

__declspec(dllexport) long StandIn_LiveObjects() { return g_live; }

__declspec(dllexport) void StandIn_SetConsumeAccelerators(int consume) { g_consumeAccelerators = consume != 0; }

// Checked in CreateInstance, so controls made earlier go on working.
__declspec(dllexport) void StandIn_SetFailCreate(int fail) { g_failCreate = fail != 0; }

}  // extern "C"
