// The benchmarks' driver: starts a program with CreateProcess and times, on one
// clock, how long it takes until a window or an event appears; drives the
// launcher's windows; and times downloads and probes in this process. Each
// command prints one line of key=value pairs for scripts/bench.
//
//   benchdrv window <exe> <class>           start until a window of the class exists
//   benchdrv page <exe>                     start until the login page is in place
//   benchdrv shown <exe> <class>            start until a window of the class is on the
//                                           screen, with a taskbar button
//   benchdrv hold <exe> <class> window|page start until ready, leave it running
//   benchdrv trips <n> <class> [<entry-address> [<launcher's log>]]
//                                           n trips to the game window and back: a click
//                                           on the page's link to the address, or (the
//                                           floor) the enter-game message; with the log,
//                                           each trip ends when the log says the login
//                                           page has loaded again
//   benchdrv close <class>                  WM_CLOSE, then wait for the process to end
//   benchdrv shutdown <exe> <class> window|page [<log> <text>]
//                                           start until ready (and until the log file
//                                           holds the text), then time the close message
//   benchdrv download downloader|loop <address> <file> [<loop's block size>]
//   benchdrv probes                         fingerprint and internet-cafe probes, once
//   benchdrv modules <exe> <class>          at the first window: the process's modules in
//                                           load order and its thread count
//   benchdrv stacks <class>                 each thread's stack range (hex, reserved end
//                                           to base) in the process of the window
//   benchdrv standin <dll>                  the stand-in control serves CLSID_WebBrowser
//                                           in this prefix (Wine reads the machine's
//                                           class registration only)
#include <windows.h>
#include <wininet.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "StandIn.h"
#include "driver/Driver.h"
#include "net/HttpDownloader.h"
#include "telemetry/Environment.h"
#include "telemetry/MachineId.h"
#include "win/Handles.h"

namespace {

const UINT kEnterGame = WM_USER + 200;
const UINT kCloseLauncher = WM_USER + 201;
const wchar_t kLauncherClass[] = L"QuoviTarnlet";
const DWORD kReadyTimeoutMs = 60000;
// The download worker's block size, so that the plain loop reads as it does.
const DWORD kBlockSize = 10240;

class Clock {
public:
    Clock() {
        ::QueryPerformanceFrequency(&m_frequency);
        ::QueryPerformanceCounter(&m_start);
    }
    void Restart() { ::QueryPerformanceCounter(&m_start); }
    double Ms() const {
        LARGE_INTEGER now;
        ::QueryPerformanceCounter(&now);
        return static_cast<double>(now.QuadPart - m_start.QuadPart) * 1000.0 / static_cast<double>(m_frequency.QuadPart);
    }

private:
    LARGE_INTEGER m_frequency;
    LARGE_INTEGER m_start;
};

struct Started {
    win::KernelHandle process;
    DWORD pid = 0;
};

bool StartProgram(const std::wstring& exe, Started& out) {
    std::wstring commandLine = L"\"" + exe + L"\"";
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    win::KernelHandle thread(pi.hThread);
    out.process.Reset(pi.hProcess);
    out.pid = pi.dwProcessId;
    return true;
}

// A top-level window of the class owned by the process, or null.
HWND FindOwnWindow(const wchar_t* className, DWORD pid) {
    for (HWND w = ::FindWindowExW(nullptr, nullptr, className, nullptr); w;
         w = ::FindWindowExW(nullptr, w, className, nullptr)) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(w, &owner);
        if (owner == pid) return w;
    }
    return nullptr;
}

// The login window once it is in view with the page in its place: centred on the
// work area, with a taskbar button, the page's view at its spot in the skin.
bool LoginPageInPlace(HWND login) {
    if (!login || !::IsWindowVisible(login)) return false;
    if (!(::GetWindowLongW(login, GWL_EXSTYLE) & WS_EX_APPWINDOW)) return false;
    RECT work = {}, r = {}, page = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::GetWindowRect(login, &r);
    if (r.left != (work.right - 1024) / 2 || r.top != (work.bottom - 651) / 2) return false;
    HWND view = FindStandInWindow(login);
    if (!view) return false;
    ::GetWindowRect(view, &page);
    return page.left - r.left == 328 && page.top - r.top == 187;
}

// Shown where the player sees it: visible, inside the work area, not a tool window
// (which has no taskbar button). The login window parked off-screen is none.
bool OnScreen(HWND window) {
    if (!window || !::IsWindowVisible(window)) return false;
    if (::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) return false;
    RECT work = {}, r = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::GetWindowRect(window, &r);
    return r.left >= work.left && r.top >= work.top && r.left < work.right && r.top < work.bottom;
}

enum class Ready { Exists, OnScreen, PageInPlace };

// Polls every millisecond: the time to the event is what is measured.
template <class F>
bool PollUntil(F condition, DWORD timeoutMs, HANDLE process) {
    DWORD start = ::GetTickCount();
    for (;;) {
        if (condition()) return true;
        if (process && ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return false;
        if (::GetTickCount() - start >= timeoutMs) return false;
        ::Sleep(1);
    }
}

// Starts the program and waits until it is ready: its window exists ("window"), is
// on the screen ("shown"), or its login page is in place ("page"). The window found
// is returned.
HWND StartUntilReady(const std::wstring& exe, const wchar_t* className, Ready ready, Started& started, double& ms) {
    Clock clock;
    if (!StartProgram(exe, started)) return nullptr;
    HWND found = nullptr;
    bool ok = PollUntil(
        [&] {
            found = FindOwnWindow(className, started.pid);
            switch (ready) {
            case Ready::PageInPlace: return LoginPageInPlace(found);
            case Ready::OnScreen: return OnScreen(found);
            case Ready::Exists: break;
            }
            return found != nullptr;
        },
        kReadyTimeoutMs, started.process.Get());
    ms = clock.Ms();
    return ok ? found : nullptr;
}

bool WaitForExit(HANDLE process, DWORD timeoutMs) { return ::WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0; }

// Ends a program that a command started: WM_CLOSE first, then force.
void CloseProgram(Started& started, HWND window) {
    if (window) ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (!WaitForExit(started.process.Get(), 15000)) ::TerminateProcess(started.process.Get(), 1);
}

bool FileHolds(const std::wstring& path, const std::string& text) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
}

std::string Narrow(const wchar_t* w) {
    std::string s;
    for (; *w; ++w) s.push_back(static_cast<char>(*w));
    return s;
}

// The lines of the file that hold the first text and end with the second.
int LinesWith(const std::wstring& path, const std::string& text, const std::string& end) {
    std::ifstream in(path.c_str(), std::ios::binary);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find(text) != std::string::npos && line.size() >= end.size() &&
            line.compare(line.size() - end.size(), end.size(), end) == 0)
            ++n;
    }
    return n;
}

int Fail(const char* what) {
    std::printf("error=%s\n", what);
    return 1;
}

// Not ready: says whether the program ended first, and how, or is still running.
int NotReady(Started& started) {
    DWORD code = STILL_ACTIVE;
    if (started.process) ::GetExitCodeProcess(started.process.Get(), &code);
    if (started.process && code == STILL_ACTIVE) ::TerminateProcess(started.process.Get(), 1);
    std::printf("error=not-ready exit=%lu\n", static_cast<unsigned long>(code));
    return 1;
}

int CmdStart(const std::wstring& exe, const wchar_t* className, Ready ready, bool hold) {
    Started started;
    double ms = 0;
    HWND window = StartUntilReady(exe, className, ready, started, ms);
    if (!window) return NotReady(started);
    std::printf("ms=%.1f pid=%lu\n", ms, started.pid);
    std::fflush(stdout);
    if (!hold) CloseProgram(started, window);
    return 0;
}

int CmdTrips(int n, const wchar_t* className, const wchar_t* entry, const wchar_t* log) {
    std::vector<driver::WindowInfo> all = driver::FindWindows(className);
    if (all.size() != 1) return Fail("no-program");
    HWND login = all[0].hwnd;
    DWORD pid = all[0].pid;
    auto loginReady = [&] { return entry ? LoginPageInPlace(login) : ::IsWindowVisible(login) != FALSE; };
    // The login page is in its place again at once, while it reloads; a click then
    // finds no page to take it. Its "loaded" line in the log is the end of a trip.
    Clock clock;
    for (int i = 0; i < n; ++i) {
        if (!loginReady()) return Fail("no-login-page");
        const int loads = log ? LinesWith(log, "login page ", ": loaded") : 0;
        if (entry) {
            HWND view = FindStandInWindow(login);
            if (!view) return Fail("no-page");
            SendStandIn(view, kStandInClick, entry);
        } else {
            driver::Post(login, kEnterGame);
        }
        HWND game = nullptr;
        if (!PollUntil(
                [&] {
                    for (const driver::WindowInfo& w : driver::FindWindows(className, pid))
                        if (w.hwnd != login && w.visible) game = w.hwnd;
                    return game && !::IsWindowVisible(login) && (!entry || FindStandInWindow(game));
                },
                kReadyTimeoutMs, nullptr))
            return Fail("no-game-window");
        driver::Post(game, WM_CLOSE);
        if (!PollUntil([&] { return !::IsWindow(game) && loginReady(); }, kReadyTimeoutMs, nullptr))
            return Fail("no-return");
        if (log && !PollUntil([&] { return LinesWith(log, "login page ", ": loaded") > loads; }, kReadyTimeoutMs,
                              nullptr))
            return Fail("no-reload");
    }
    std::printf("ms=%.1f trips=%d\n", clock.Ms(), n);
    return 0;
}

int CmdClose(const wchar_t* className) {
    std::vector<driver::WindowInfo> all = driver::FindWindows(className);
    if (all.empty()) return Fail("no-window");
    win::KernelHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, all[0].pid));
    for (const driver::WindowInfo& w : all) driver::Post(w.hwnd, WM_CLOSE);
    if (process && !WaitForExit(process.Get(), 15000)) ::TerminateProcess(process.Get(), 1);
    std::printf("closed=%lu\n", all[0].pid);
    return 0;
}

int CmdShutdown(const std::wstring& exe, const wchar_t* className, bool page, const wchar_t* log, const wchar_t* text) {
    Started started;
    double startMs = 0;
    HWND window = StartUntilReady(exe, className, page ? Ready::PageInPlace : Ready::Exists, started, startMs);
    if (!window) return NotReady(started);
    if (log && !PollUntil([&] { return FileHolds(log, Narrow(text)); }, kReadyTimeoutMs, started.process.Get())) {
        CloseProgram(started, window);
        return Fail("no-request");
    }
    // Whatever the start set going (the reply to a request, a repaint) settles
    // first: this measures the shut-down alone.
    ::Sleep(500);
    Clock clock;
    ::PostMessageW(window, kCloseLauncher, 0, 0);
    if (!WaitForExit(started.process.Get(), 60000)) {
        ::TerminateProcess(started.process.Get(), 1);
        return Fail("no-exit");
    }
    std::printf("ms=%.1f\n", clock.Ms());
    return 0;
}

struct DownloadDone {
    win::KernelHandle event;
    int result = 1;
};

int DownloadWithDownloader(const std::wstring& url, const std::wstring& file, double& ms) {
    CHttpDownloader downloader;
    if (!downloader.Start()) return -100;
    DownloadDone done;
    done.event.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    DownloadRequest request;
    request.url = url;
    request.target = file;
    request.onFinished = [&done](const DownloadOutcome& outcome) {
        done.result = outcome.code;
        ::SetEvent(done.event.Get());
    };
    Clock clock;
    downloader.AddRequest(request);
    ::WaitForSingleObject(done.event.Get(), INFINITE);
    ms = clock.Ms();
    downloader.Stop();
    return done.result;
}

// What a program with no worker, no queue and no callbacks does with WinINet: the
// same handles, flags and block size as the download worker.
int DownloadWithLoop(const std::wstring& url, const std::wstring& file, DWORD blockSize, double& ms) {
    Clock clock;
    wchar_t host[256] = {}, path[2048] = {};
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2048;
    if (!::InternetCrackUrlW(url.c_str(), 0, 0, &parts)) return -2;
    win::InetHandle internet(::InternetOpenW(L"HTTPDownloader", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    win::InetHandle connection(
        internet ? ::InternetConnectW(internet.Get(), host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0)
                 : nullptr);
    if (!connection) return -2;
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
    win::InetHandle http(::HttpOpenRequestW(connection.Get(), L"GET", path, nullptr, nullptr, nullptr, flags, 0));
    if (!http || !::HttpSendRequestW(http.Get(), nullptr, 0, nullptr, 0)) return -3;
    win::KernelHandle out(::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!out) return -5;
    std::vector<unsigned char> buffer(blockSize);
    for (;;) {
        DWORD read = 0, written = 0;
        if (!::InternetReadFile(http.Get(), buffer.data(), blockSize, &read)) return -6;
        if (read == 0) break;
        if (!::WriteFile(out.Get(), buffer.data(), read, &written, nullptr) || written != read) return -7;
    }
    ms = clock.Ms();
    return 0;
}

int CmdDownload(const std::wstring& client, const std::wstring& url, const std::wstring& file, DWORD blockSize) {
    double ms = 0;
    if (blockSize == 0) blockSize = kBlockSize;
    int result = client == L"loop" ? DownloadWithLoop(url, file, blockSize, ms) : DownloadWithDownloader(url, file, ms);
    if (result != 0) {
        std::printf("error=download result=%d\n", result);
        return 1;
    }
    win::KernelHandle saved(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size = {};
    if (saved) ::GetFileSizeEx(saved.Get(), &size);
    std::printf("ms=%.1f bytes=%lld\n", ms, static_cast<long long>(size.QuadPart));
    return 0;
}

int CmdProbes() {
    Clock clock;
    std::wstring fingerprint = GetMachineFingerprint();
    double fingerprintMs = clock.Ms();
    clock.Restart();
    int cafe = DetectInternetCafe();
    double cafeMs = clock.Ms();
    // Where the probes' time goes: the registry probes, and the name probes each on a
    // snapshot of its own (as IsProcessRunning takes one).
    double registryMs = 0, processMs = 0;
    for (const CafeProbe& probe : kCafeProbes) {
        clock.Restart();
        if (probe.registry) {
            RegKeyExists(probe.target);
            registryMs += clock.Ms();
        } else {
            IsProcessRunning(probe.target);
            processMs += clock.Ms();
        }
    }
    std::printf("ms=%.1f fingerprint_ms=%.1f cafe_ms=%.1f registry_ms=%.1f process_ms=%.1f fingerprint_len=%u cafe=%d\n",
                fingerprintMs + cafeMs, fingerprintMs, cafeMs, registryMs, processMs,
                static_cast<unsigned>(fingerprint.size()), cafe);
    return 0;
}

int CmdStandIn(const std::wstring& dll) {
    win::RegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                        L"Software\\Classes\\CLSID\\{8856F961-340A-11D0-A96B-00C04FD705A2}\\InprocServer32", 0,
                        KEY_SET_VALUE, key.Receive()) != ERROR_SUCCESS)
        return Fail("no-registration");
    if (::RegSetValueExW(key.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(dll.c_str()),
                         static_cast<DWORD>((dll.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
        return Fail("not-set");
    std::printf("standin=ok\n");
    return 0;
}

// What a program has loaded by the time its first window exists: the module
// list in load order (the exe first) and the number of its threads.
int CmdModules(const std::wstring& exe, const wchar_t* className) {
    Started started;
    double ms = 0;
    // Wine's debug time stamps count on this clock: the two can be lined up.
    DWORD startTick = ::GetTickCount();
    HWND window = StartUntilReady(exe, className, Ready::Exists, started, ms);
    DWORD windowTick = ::GetTickCount();
    if (!window) return NotReady(started);
    std::string modules;
    win::KernelHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, started.pid));
    MODULEENTRY32W me = {};
    me.dwSize = sizeof(me);
    if (snap) {
        for (BOOL more = ::Module32FirstW(snap.Get(), &me); more; more = ::Module32NextW(snap.Get(), &me)) {
            if (!modules.empty()) modules += ",";
            modules += Narrow(me.szModule);
        }
    }
    int threads = 0;
    win::KernelHandle tsnap(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 te = {};
    te.dwSize = sizeof(te);
    if (tsnap) {
        for (BOOL more = ::Thread32First(tsnap.Get(), &te); more; more = ::Thread32Next(tsnap.Get(), &te))
            if (te.th32OwnerProcessID == started.pid) ++threads;
    }
    std::printf("ms=%.1f start_tick=%lu window_tick=%lu threads=%d modules=%s\n", ms,
                static_cast<unsigned long>(startTick), static_cast<unsigned long>(windowTick), threads,
                modules.c_str());
    std::fflush(stdout);
    CloseProgram(started, window);
    return 0;
}

// Each thread's stack of the process that owns a window of the class: from its
// reserved end to its base, read from the thread's TEB (32-bit layout).
int CmdStacks(const wchar_t* className) {
    HWND window = ::FindWindowW(className, nullptr);
    if (!window) return Fail("no-window");
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    struct BasicInformation {
        LONG exitStatus;
        void* teb;
        void* clientId[2];
        ULONG_PTR affinity;
        LONG priority;
        LONG basePriority;
    };
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    win::KernelHandle process(::OpenProcess(PROCESS_VM_READ | PROCESS_QUERY_INFORMATION, FALSE, pid));
    if (!query || !process) return Fail("no-access");
    std::string stacks;
    win::KernelHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 te = {};
    te.dwSize = sizeof(te);
    for (BOOL more = snap && ::Thread32First(snap.Get(), &te); more; more = ::Thread32Next(snap.Get(), &te)) {
        if (te.th32OwnerProcessID != pid) continue;
        win::KernelHandle thread(::OpenThread(THREAD_QUERY_INFORMATION, FALSE, te.th32ThreadID));
        BasicInformation info = {};
        if (!thread || query(thread.Get(), 0, &info, sizeof(info), nullptr) != 0) continue;
        const char* teb = static_cast<const char*>(info.teb);
        DWORD base = 0, reserved = 0;
        SIZE_T got = 0;
        if (!::ReadProcessMemory(process.Get(), teb + 4, &base, 4, &got) ||
            !::ReadProcessMemory(process.Get(), teb + 0xE0C, &reserved, 4, &got))
            continue;
        char range[40];
        std::snprintf(range, sizeof(range), "%s%lx-%lx", stacks.empty() ? "" : ",", static_cast<unsigned long>(reserved),
                      static_cast<unsigned long>(base));
        stacks += range;
    }
    std::printf("stacks=%s\n", stacks.c_str());
    std::fflush(stdout);
    return 0;
}

int Usage() {
    std::fprintf(stderr, "usage: benchdrv window|shown|page|hold|trips|close|shutdown|download|probes ... (see the source)\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Usage();
    std::wstring verb = argv[1];
    if (verb == L"window" && argc >= 4) return CmdStart(argv[2], argv[3], Ready::Exists, false);
    if (verb == L"shown" && argc >= 4) return CmdStart(argv[2], argv[3], Ready::OnScreen, false);
    if (verb == L"page" && argc >= 3) return CmdStart(argv[2], kLauncherClass, Ready::PageInPlace, false);
    if (verb == L"hold" && argc >= 5)
        return CmdStart(argv[2], argv[3], std::wstring(argv[4]) == L"page" ? Ready::PageInPlace : Ready::Exists, true);
    if (verb == L"trips" && argc >= 4)
        return CmdTrips(_wtoi(argv[2]), argv[3], argc >= 5 ? argv[4] : nullptr, argc >= 6 ? argv[5] : nullptr);
    if (verb == L"close" && argc >= 3) return CmdClose(argv[2]);
    if (verb == L"shutdown" && argc >= 5) {
        bool page = std::wstring(argv[4]) == L"page";
        return CmdShutdown(argv[2], argv[3], page, argc >= 7 ? argv[5] : nullptr, argc >= 7 ? argv[6] : nullptr);
    }
    if (verb == L"download" && argc >= 5)
        return CmdDownload(argv[2], argv[3], argv[4], argc >= 6 ? std::wcstoul(argv[5], nullptr, 10) : 0);
    if (verb == L"probes") return CmdProbes();
    if (verb == L"modules" && argc >= 4) return CmdModules(argv[2], argv[3]);
    if (verb == L"stacks" && argc >= 3) return CmdStacks(argv[2]);
    if (verb == L"standin" && argc >= 3) return CmdStandIn(argv[2]);
    return Usage();
}
