#include "StandIn.h"

#include <ole2.h>

#include "support/Process.h"

StandInLibrary::StandInLibrary() {
    m_dll = ::LoadLibraryW((testing_support::ProgramFolder() + L"standin.dll").c_str());
    if (!m_dll) return;
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    auto get = Proc<GetClassObject>("DllGetClassObject");
    IUnknown* factory = nullptr;
    // Without a factory nothing is registered, and the resets below are skipped as well.
    if (!get || FAILED(get(kClsidWebBrowser, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return;
    ::CoRegisterClassObject(kClsidWebBrowser, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    // COM's class table holds its own reference from the registration, so the local one is given
    // up here.
    factory->Release();
    // The DLL stays loaded after an earlier instance is destroyed, so a new instance asks for a
    // reset before it is used.
    Reset();
    if (auto clear = Proc<void (*)()>("StandIn_ClearFaults")) clear();
}

StandInLibrary::~StandInLibrary() {
    Revoke();
    // The DLL stays loaded: detached fetch threads may still be finishing.
}

void StandInLibrary::Revoke() {
    if (m_cookie) ::CoRevokeClassObject(m_cookie);
    // Zeroed so that the destructor does not revoke a second time after an explicit Revoke.
    m_cookie = 0;
}

// The process is still running here, so a missing detach line is not held against it.
std::string StandInLibrary::Verdict() const { return StandInVerdict(Journal(), Faults(), false); }

// An empty result means there is nothing to report; otherwise each complaint is a line of its own.
std::string StandInVerdict(const std::vector<std::string>& journal, const std::vector<std::string>& faults,
                           bool processEnded) {
    std::string out;
    for (const std::string& f : faults) out += "fault: " + f + "\n";
    int uninits = 0, detaches = 0;
    for (const std::string& line : journal) {
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        bool uninit = line.rfind("com uninit alive ", 0) == 0;
        bool detach = line.rfind("process detach alive ", 0) == 0;
        uninits += uninit;
        detaches += detach;
        // The last word is the number still alive: "com uninit alive 2" is copied to the result,
        // "com uninit alive 0" is only counted.
        if ((uninit || detach) && line.substr(line.rfind(' ') + 1) != "0") out += line + "\n";
    }
    if (!uninits) out += "COM was not shut down after the stand-in was used\n";
    if (processEnded && !detaches) out += "the process did not end normally\n";
    return out;
}

namespace {
std::vector<std::string> Lines(int (*read)(char*, int)) {
    std::vector<std::string> lines;
    if (!read) return lines;
    // The first call, without a buffer, asks for the size; the second fills the text.
    std::string text(read(nullptr, 0), '\0');
    read(&text[0], static_cast<int>(text.size()));
    size_t start = 0;
    // Only text ended by a newline becomes a line: "a\nb\n" gives "a" and "b".
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}
}  // namespace

std::vector<std::string> StandInLibrary::Faults() const {
    return Lines(Proc<int (*)(char*, int)>("StandIn_Faults"));
}

void StandInLibrary::SetEventForms(int statusForm, bool urlByRef) const {
    if (auto f = Proc<void (*)(int, int)>("StandIn_SetEventForms")) f(statusForm, urlByRef ? 1 : 0);
}

void StandInLibrary::SetNewWindowOrder(int order) const {
    if (auto f = Proc<void (*)(int)>("StandIn_SetNewWindowOrder")) f(order);
}

std::vector<std::string> StandInLibrary::Journal() const {
    return Lines(Proc<int (*)(char*, int)>("StandIn_Journal"));
}

bool StandInLibrary::Has(const std::string& line) const {
    for (const std::string& l : Journal())
        if (l == line) return true;
    return false;
}

int StandInLibrary::Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& l : Journal()) n += l.rfind(prefix, 0) == 0;
    return n;
}

void StandInLibrary::Reset() const {
    if (auto f = Proc<void (*)()>("StandIn_Reset")) f();
}

long StandInLibrary::LiveObjects() const {
    auto f = Proc<long (*)()>("StandIn_LiveObjects");
    // -1 tells a missing export apart from a true count of zero.
    return f ? f() : -1;
}

void StandInLibrary::ConsumeAccelerators(bool consume) const {
    if (auto f = Proc<void (*)(int)>("StandIn_SetConsumeAccelerators")) f(consume ? 1 : 0);
}

void StandInLibrary::FailCreate(bool fail) const {
    if (auto f = Proc<void (*)(int)>("StandIn_SetFailCreate")) f(fail ? 1 : 0);
}

LRESULT SendStandIn(HWND standInWindow, ULONG_PTR code, const std::wstring& text) {
    COPYDATASTRUCT cds = {};
    cds.dwData = code;
    // The size is in bytes and includes the terminator: "go" takes (2 + 1) * 2 = 6.
    cds.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    cds.lpData = const_cast<wchar_t*>(text.c_str());
    // WM_COPYDATA data is valid only during the call, so the message is sent, not posted.
    return ::SendMessageW(standInWindow, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
}

HWND FindStandInWindow(HWND host) {
    HWND direct = ::FindWindowExW(host, nullptr, kStandInViewClass, nullptr);
    if (direct) return direct;
    // No direct child matched, so each child's own subtree is searched in turn, depth first.
    for (HWND child = ::GetWindow(host, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        HWND found = FindStandInWindow(child);
        if (found) return found;
    }
    return nullptr;
}
