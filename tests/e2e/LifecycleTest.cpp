// The whole life cycle with the real installer and the real exe: install with /S,
// first run, the launcher's own signed upgrade to 2.0.0.1 (and one whose files are
// locked, and installers killed halfway), uninstall with /S.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "E2E.h"
#include "StandIn.h"
#include "StandInRegistration.h"
#include "driver/Driver.h"
#include "support/CleanProfileTest.h"
#include "support/Process.h"
#include "support/Site.h"
#include "state/Ini.h"

using namespace testing_support;
using namespace e2e;

namespace {

const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuoviOrvane";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kFeatureKey[] =
    L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
const std::string kStatPath = "/controller/istat.controller.php";

std::wstring Lower(std::wstring s) {
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(::towlower(c)); });
    return s;
}

std::wstring ShellFolder(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE);
    std::wstring path(buffer);
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path;
}

std::wstring InstallFolder() { return ShellFolder(CSIDL_LOCAL_APPDATA) + L"Programs\\QuoviOrvane\\"; }
std::wstring InstalledExe() { return InstallFolder() + L"QuoviTarnlet.exe"; }
std::wstring DesktopLink() { return ShellFolder(CSIDL_DESKTOPDIRECTORY) + L"QuoviOrvane.lnk"; }
std::wstring StartMenuLink() { return ShellFolder(CSIDL_PROGRAMS) + L"QuoviOrvane\\QuoviOrvane.lnk"; }

// The program a shortcut starts, or empty.
std::wstring LinkTarget(const std::wstring& link) {
    IShellLinkW* shellLink = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&shellLink))))
        return std::wstring();
    std::wstring target;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t path[MAX_PATH] = {};
        if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
            SUCCEEDED(shellLink->GetPath(path, MAX_PATH, nullptr, 0)))
            target = path;
        file->Release();
    }
    shellLink->Release();
    return target;
}

// "a.b.c.d" from a program's version resource, or empty.
std::wstring FileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (!size) return std::wstring();
    std::vector<BYTE> data(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return std::wstring();
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed)
        return std::wstring();
    return std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(fixed->dwFileVersionMS)) +
           L"." + std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." + std::to_wstring(LOWORD(fixed->dwFileVersionLS));
}

// A program's manifest, or empty.
std::string Manifest(const std::wstring& path) {
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return std::string();
    std::string manifest;
    if (HRSRC r = ::FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST))
        manifest.assign(static_cast<const char*>(::LockResource(::LoadResource(module, r))), ::SizeofResource(module, r));
    ::FreeLibrary(module);
    return manifest;
}

// The version of the assemblyIdentity in a program's manifest, or empty.
std::string ManifestVersion(const std::wstring& path) {
    std::string manifest = Manifest(path);
    size_t identity = manifest.find("<assemblyIdentity");
    size_t at = identity == std::string::npos ? identity : manifest.find(" version=\"", identity);
    if (at == std::string::npos) return std::string();
    at += 10;
    return manifest.substr(at, manifest.find('"', at) - at);
}

bool HasKey(const wchar_t* path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

// A string value under HKCU, or "<missing>".
std::wstring RegString(const wchar_t* path, const wchar_t* name) {
    wchar_t buffer[1024] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, path, name, RRF_RT_REG_SZ, &type, buffer, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return buffer;
}

bool RegDword(const wchar_t* path, const wchar_t* name, DWORD* value) {
    DWORD size = sizeof(*value);
    return ::RegGetValueW(HKEY_CURRENT_USER, path, name, RRF_RT_REG_DWORD, nullptr, value, &size) == ERROR_SUCCESS;
}

bool HasValue(const wchar_t* path, const wchar_t* name) {
    return ::RegGetValueW(HKEY_CURRENT_USER, path, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void SetRunValue(const std::wstring& data) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    ::RegSetValueExW(key, L"QuoviOrvane", 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                     static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

// Processes that `parent` started and that still run.
int CountChildren(DWORD parent) {
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    PROCESSENTRY32W e = {};
    e.dwSize = sizeof(e);
    for (BOOL ok = ::Process32FirstW(snap, &e); ok; ok = ::Process32NextW(snap, &e))
        if (e.th32ParentProcessID == parent && e.th32ProcessID != parent) ++n;
    ::CloseHandle(snap);
    return n;
}

// Ends the processes that `parent` started, as a power cut ends them with it.
void KillChildren(DWORD parent) {
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W e = {};
    e.dwSize = sizeof(e);
    for (BOOL ok = ::Process32FirstW(snap, &e); ok; ok = ::Process32NextW(snap, &e)) {
        if (e.th32ParentProcessID != parent || e.th32ProcessID == parent) continue;
        if (HANDLE p = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, e.th32ProcessID)) {
            ::TerminateProcess(p, 1);
            ::WaitForSingleObject(p, 5000);
            ::CloseHandle(p);
        }
    }
    ::CloseHandle(snap);
}

int CountProcesses(const wchar_t* exeName) {
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    PROCESSENTRY32W e = {};
    e.dwSize = sizeof(e);
    for (BOOL ok = ::Process32FirstW(snap, &e); ok; ok = ::Process32NextW(snap, &e))
        if (::lstrcmpiW(e.szExeFile, exeName) == 0) ++n;
    ::CloseHandle(snap);
    return n;
}

// Log lines from `from` on whose path is `path`, and the query of such a line.
std::vector<std::string> Requests(size_t from, const std::string& path) {
    std::vector<std::string> out, log = SiteLog();
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].find("\"path\": \"" + path + "\"") != std::string::npos) out.push_back(log[i]);
    return out;
}
std::vector<std::string> Reports(size_t from, int ext1) {
    std::vector<std::string> out;
    for (const std::string& line : Requests(from, kStatPath))
        if (line.find("&ext_1=" + std::to_string(ext1) + "&") != std::string::npos) out.push_back(line);
    return out;
}
// Login page requests from `from` on that carry this launcher version.
size_t PageRequests(size_t from, int version) {
    size_t n = 0;
    for (const std::string& line : Requests(from, "/page"))
        if (line.find("version=" + std::to_string(version) + "&") != std::string::npos) ++n;
    return n;
}
std::string QueryValue(const std::string& line, const std::string& key) {
    size_t at = line.find("&" + key + "=");
    if (at == std::string::npos) return "<missing>";
    at += key.size() + 2;
    return line.substr(at, line.find_first_of("&\"", at) - at);
}

std::string Today() {
    SYSTEMTIME t = {};
    ::GetLocalTime(&t);
    char text[16];
    std::snprintf(text, sizeof(text), "%04u%02u%02u", t.wYear, t.wMonth, t.wDay);
    return text;
}

BOOL CALLBACK CollectText(HWND child, LPARAM texts) {
    wchar_t text[1024] = {};
    ::GetWindowTextW(child, text, 1024);
    reinterpret_cast<std::vector<std::wstring>*>(texts)->push_back(text);
    return TRUE;
}

// The texts of a window and all its descendants.
std::vector<std::wstring> AllTexts(HWND hwnd) {
    std::vector<std::wstring> texts;
    ::EnumChildWindows(hwnd, &CollectText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

bool HasText(HWND hwnd, const std::wstring& part) {
    for (const std::wstring& t : AllTexts(hwnd))
        if (t.find(part) != std::wstring::npos) return true;
    return false;
}

// The visible installer or uninstaller window once one of its pages shows `part`.
HWND WaitForPage(const std::wstring& part) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            for (const driver::WindowInfo& w : driver::FindWindows(L"#32770"))
                if (w.visible && w.title.find(L"QuoviOrvane") != std::wstring::npos && HasText(w.hwnd, part))
                    return (found = w.hwnd, true);
            return false;
        },
        kLongTimeout);
    if (!found)
        for (const driver::WindowInfo& w : driver::FindWindows(L"#32770")) {
            std::string all = Narrow(w.title) + ":";
            for (const std::wstring& t : AllTexts(w.hwnd)) all += " [" + Narrow(t) + "]";
            ADD_FAILURE() << "no page with " << Narrow(part) << "; " << all;
        }
    return found;
}

// One build's installer and the files it puts in place, from the build folders.
struct Build {
    const wchar_t* version;
    int number;  // LAUNCHER_VERSION
    std::wstring setup;
    std::string exe, uninstaller;
};
Build ThisBuild() {
    const std::wstring payload = ProgramFolder() + L"..\\installer\\payload\\";
    return {L"2.0.0.0", 2000, ProgramFolder() + L"Setup_Quoviorv.exe", ReadFileBytes(payload + L"QuoviTarnlet.exe"),
            ReadFileBytes(payload + L"uninst.exe")};
}
Build NextBuild() {
    const std::wstring payload = ProgramFolder() + L"..\\next\\installer\\payload\\";
    return {L"2.0.0.1", 2001, ProgramFolder() + L"fixtures\\next\\Setup_Quoviorv.exe",
            ReadFileBytes(payload + L"QuoviTarnlet.exe"), ReadFileBytes(payload + L"uninst.exe")};
}

std::wstring UpgraderPath() { return DataFolder() + L"Upgrade\\QuoviTarnletUpgrade.exe"; }

// Looks at the installed exe and uninstaller from a thread of its own, as fast as it
// can, while an installer runs: a shortcut started at any moment must find both, at
// the size of one of the two builds.
class InstallWatch {
public:
    InstallWatch(const Build& a, const Build& b) {
        m_thread = std::thread([this, a = a.exe.size(), b = b.exe.size(), ua = a.uninstaller.size(),
                                ub = b.uninstaller.size()] {
            const std::wstring exe = InstalledExe(), uninstaller = InstallFolder() + L"uninst.exe";
            while (!m_stop) {
                WIN32_FILE_ATTRIBUTE_DATA e = {}, u = {};
                bool exeThere = ::GetFileAttributesExW(exe.c_str(), GetFileExInfoStandard, &e) != 0;
                bool uninstallerThere = ::GetFileAttributesExW(uninstaller.c_str(), GetFileExInfoStandard, &u) != 0;
                if (!exeThere || !uninstallerThere) ++m_missing;
                else if ((e.nFileSizeLow != a && e.nFileSizeLow != b) || (u.nFileSizeLow != ua && u.nFileSizeLow != ub))
                    ++m_torn;
                ++m_looks;
                std::this_thread::yield();
            }
        });
    }
    ~InstallWatch() { Stop(); }
    InstallWatch(const InstallWatch&) = delete;
    InstallWatch& operator=(const InstallWatch&) = delete;
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    long Missing() const { return m_missing; }
    long Torn() const { return m_torn; }
    long Looks() const { return m_looks; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_missing{0}, m_torn{0}, m_looks{0};
    std::thread m_thread;
};

// A picture's pixels as 0x00RRGGBB, top row first.
struct Pixels {
    int width = 0, height = 0;
    std::vector<DWORD> rgb;
};
Pixels ReadPixels(HDC dc, HBITMAP bitmap, int width, int height) {
    Pixels p;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    p.rgb.resize(static_cast<size_t>(width) * height);
    if (::GetDIBits(dc, bitmap, 0, height, p.rgb.data(), &info, DIB_RGB_COLORS) == height) {
        p.width = width;
        p.height = height;
    }
    return p;
}
// What the screen shows inside a window.
Pixels OnScreen(HWND hwnd) {
    RECT r = {};
    ::GetWindowRect(hwnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    ::SelectObject(memory, old);
    Pixels p = ReadPixels(memory, bitmap, w, h);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return p;
}
// A BMP file drawn at the given size, as a picture control stretches it.
Pixels FromFile(const std::wstring& path, int width, int height) {
    Pixels p;
    HBITMAP file = static_cast<HBITMAP>(::LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    if (!file) return p;
    BITMAP size = {};
    ::GetObjectW(file, sizeof(size), &size);
    HDC screen = ::GetDC(nullptr);
    HDC source = ::CreateCompatibleDC(screen), target = ::CreateCompatibleDC(screen);
    HBITMAP drawn = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ oldSource = ::SelectObject(source, file), oldTarget = ::SelectObject(target, drawn);
    ::SetStretchBltMode(target, HALFTONE);
    ::StretchBlt(target, 0, 0, width, height, source, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
    ::SelectObject(source, oldSource);
    ::SelectObject(target, oldTarget);
    p = ReadPixels(target, drawn, width, height);
    ::DeleteObject(drawn);
    ::DeleteObject(file);
    ::DeleteDC(source);
    ::DeleteDC(target);
    ::ReleaseDC(nullptr, screen);
    return p;
}
// The mean difference of two pictures of one size, per colour channel (0 to 255).
double MeanDifference(const Pixels& a, const Pixels& b) {
    if (a.rgb.empty() || a.rgb.size() != b.rgb.size()) return 255;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        for (int shift : {0, 8, 16})
            sum += std::abs(static_cast<int>((a.rgb[i] >> shift) & 0xFF) - static_cast<int>((b.rgb[i] >> shift) & 0xFF));
    return sum / (3.0 * a.rgb.size());
}

BOOL CALLBACK FindPicture(HWND child, LPARAM found) {
    if (::IsWindowVisible(child) && (::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) {
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
    }
    return TRUE;
}
// The visible picture control of a page with the given id, or the first one when 0.
HWND PagePicture(HWND wizard, int id) {
    HWND found = nullptr;
    if (id) {
        found = ::GetDlgItem(wizard, id);
        return found && ::IsWindowVisible(found) ? found : nullptr;
    }
    ::EnumChildWindows(wizard, &FindPicture, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The page shows the picture made at build time (installer/art/), as big as its
// control: once the page has painted it, within the usual limit.
void ExpectPicture(HWND wizard, int id, const wchar_t* file, const std::string& page) {
    HWND picture = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (picture = PagePicture(wizard, id)) != nullptr; }, kLongTimeout))
        << page << ": no picture";
    Pixels shown = OnScreen(picture);
    ASSERT_GT(shown.width, 0) << page;
    Pixels made = FromFile(ProgramFolder() + L"..\\installer\\art\\" + file, shown.width, shown.height);
    ASSERT_EQ(made.width, shown.width) << page << ": " << Narrow(file) << " does not load";
    double difference = 255;
    EXPECT_TRUE(WaitUntil([&] { return (difference = MeanDifference(OnScreen(picture), made)) < 8.0; }, 5000))
        << page << ": the picture on the screen (" << shown.width << "x" << shown.height << ") is not "
        << Narrow(file) << ", mean difference " << difference;
}

// The settings a player's launcher has made by the time an installer runs.
const std::vector<std::pair<std::wstring, std::wstring>> kKeptSettings = {
    {L"Install", L"GUID"}, {L"Install", L"InstallTime"}, {L"Common", L"Refer"}, {L"Common", L"UID"}};
std::vector<std::wstring> KeptValues() {
    std::vector<std::wstring> values;
    for (const auto& k : kKeptSettings) values.push_back(ReadIni(SettingsFile(), k.first.c_str(), k.second.c_str()));
    return values;
}
void WriteKeptSettings() {
    MakeDataFolder();
    WriteIni(SettingsFile(), L"Install", L"GUID", L"0123456789ABCDEF0123456789ABCDEF");
    WriteIni(SettingsFile(), L"Install", L"InstallTime", L"2026-12-01 10:00:00");
    WriteIni(SettingsFile(), L"Common", L"Refer", L"cafe-7");
    WriteIni(SettingsFile(), L"Common", L"UID", L"orv");
}

// The NSIS plug-in folders in the temporary folder.
// The folder our installers make their plug-in folders in, so that one a kill left
// before its mark went in is still known as ours.
std::wstring OwnPluginsParent() {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"QuoviOrvane.setup\\";
}

// The NSIS plug-in folders in the temporary folder, and everything NSIS's making of
// one can leave in ours (a folder, or the file its name was taken with).
std::vector<std::wstring> PluginFolders() {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    std::vector<std::wstring> found;
    for (const std::wstring& folder : {std::wstring(temp), OwnPluginsParent()}) {
        const bool own = folder == OwnPluginsParent();
        WIN32_FIND_DATAW data;
        HANDLE find = ::FindFirstFileW((folder + L"ns*.tmp").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) continue;
        do {
            if (own || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) found.push_back(folder + data.cFileName);
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// What the install folder holds, by name.
std::vector<std::wstring> FolderNames(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

class Lifecycle : public CleanProfileTest {
protected:
    void SetUp() override {
        ::CoInitialize(nullptr);
        CleanProfileTest::SetUp();
        RemoveInstall();
    }
    void TearDown() override {
        // Launchers still running end as a player's would, so that the stand-in's
        // records of every launcher that hosted it are whole.
        for (const driver::WindowInfo& w : driver::FindWindows(kClass)) driver::Post(w.hwnd, WM_CLOSELAUNCHER);
        EXPECT_TRUE(WaitUntil([] { return CountProcesses(L"QuoviTarnlet.exe") == 0; }, kLongTimeout));
        if (standIn.HasPrefix("create")) { EXPECT_EQ(standIn.Verdict(), ""); }
        ::SetEnvironmentVariableW(L"TARNLET_STANDIN_LOG", nullptr);
        for (const wchar_t* name : {L"QuoviTarnlet.exe", L"QuoviTarnletUpgrade.exe", L"Setup_Quoviorv.exe"})
            driver::KillProcesses(name);
        RemoveInstall();
        CleanProfileTest::TearDown();
        ::CoUninitialize();
    }
    static void RemoveInstall() {
        RemoveTree(InstallFolder());
        ::DeleteFileW(DesktopLink().c_str());
        RemoveTree(ShellFolder(CSIDL_PROGRAMS) + L"QuoviOrvane");
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey);
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kFeatureKey, L"QuoviTarnlet.exe");
    }

    // The installer of this build (2.0.0.0) with /S; its exit code.
    DWORD Install() {
        ChildProcess setup;
        if (!setup.Start(ProgramFolder() + L"Setup_Quoviorv.exe", L"/S")) return 0xFFFFFFFF;
        return setup.Wait(60000);
    }
    // The installed uninstaller with /S. It runs on from a copy of itself in the
    // temporary folder, so this waits for that copy too.
    DWORD Uninstall() {
        ChildProcess un;
        if (!un.Start(InstallFolder() + L"uninst.exe", L"/S")) return 0xFFFFFFFF;
        DWORD pid = un.Pid();
        DWORD code = un.Wait(60000);
        EXPECT_TRUE(WaitUntil([&] { return CountChildren(pid) == 0; }, 120000));
        return code;
    }
    // The installed launcher started by hand, until its login page is in view.
    driver::WindowInfo StartInstalled(ChildProcess& launcher, int expectedVersion) {
        WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", LoginUrl());
        EXPECT_TRUE(launcher.Start(InstalledExe()));
        return WaitForLogin(launcher.Pid(), expectedVersion);
    }
    // The next login window (of process pid, or of any when 0) whose page with the
    // version comes into view: one more such page in the stand-in's journal than the
    // last call saw.
    driver::WindowInfo WaitForLogin(DWORD pid, int version) {
        driver::WindowInfo w;
        const std::string page = "scroll no " + Narrow(LoginUrl()) + "&version=" + std::to_string(version);
        size_t& seen = shownPages[version];
        size_t shown = 0;
        EXPECT_TRUE(WaitUntil(
            [&] {
                shown = 0;
                for (const std::string& line : standIn.Journal()) shown += line.rfind(page, 0) == 0;
                if (shown <= seen) return false;
                for (const driver::WindowInfo& x : driver::FindWindows(kClass, pid))
                    if (x.visible && FindStandInWindow(x.hwnd)) return (w = x, true);
                return false;
            },
            kLongTimeout))
            << page;
        seen = shown;
        return w;
    }
    static std::wstring LoginUrl() { return SiteUrl(L"/page?title=login&inputs=text:username:player1"); }
    // Closes the upgrade offer of process pid, as the player's OK.
    void AcceptUpgradeOffer(DWORD pid, const wchar_t* version) {
        driver::WindowInfo box;
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const driver::WindowInfo& d : driver::Dialogs(pid))
                    if (d.visible && d.title == L"升级提醒") return (box = d, true);
                return false;
            },
            kLongTimeout));
        std::vector<std::wstring> texts = driver::ChildTexts(box.hwnd);
        EXPECT_NE(std::find(texts.begin(), texts.end(), std::wstring(L"检测到最新版本[") + version + L"]，确认更新！"),
                  texts.end());
        driver::Post(box.hwnd, WM_COMMAND, IDOK);
    }
    void ServeNextVersion() {
        PutSiteFile(L"app.ini", ReadFileBytes(ProgramFolder() + L"fixtures\\next\\app.ini"));
        PutSiteFile(L"Setup_Quoviorv.exe", ReadFileBytes(ProgramFolder() + L"fixtures\\next\\Setup_Quoviorv.exe"));
    }
    // The installer of `build` started as the launcher starts its upgrade: from the
    // upgrade folder, without arguments.
    bool StartUpgrader(ChildProcess& setup, const Build& build) {
        ::CreateDirectoryW((DataFolder() + L"Upgrade").c_str(), nullptr);
        WriteFileBytes(UpgraderPath(), ReadFileBytes(build.setup));
        return setup.Start(UpgraderPath());
    }
    // Until no launcher runs: a report run ends by itself, a normal start is closed as
    // the upgrade closes it.
    void EndLaunchers() {
        EXPECT_TRUE(WaitUntil(
            [] {
                for (const driver::WindowInfo& w : driver::FindWindows(kClass)) driver::Post(w.hwnd, WM_CLOSELAUNCHER);
                return CountProcesses(L"QuoviTarnlet.exe") == 0;
            },
            kLongTimeout));
    }
    // The build whose exe is installed, whole; null (with a failure) when it is
    // missing or neither build's.
    const Build* InstalledBuild(const std::vector<const Build*>& builds, const std::string& when) {
        const std::string exe = ReadFileBytes(InstalledExe());
        const std::string uninstaller = ReadFileBytes(InstallFolder() + L"uninst.exe");
        EXPECT_TRUE(FileExists(InstalledExe())) << when;
        EXPECT_TRUE(FileExists(InstallFolder() + L"uninst.exe")) << when;
        const Build* found = nullptr;
        for (const Build* b : builds)
            if (exe == b->exe) found = b;
        EXPECT_TRUE(found) << when << ": the installed exe (" << exe.size() << " bytes) is neither build's";
        bool uninstallerWhole = false;
        for (const Build* b : builds) uninstallerWhole = uninstallerWhole || uninstaller == b->uninstaller;
        EXPECT_TRUE(uninstallerWhole) << when << ": the installed uninstaller (" << uninstaller.size()
                                      << " bytes) is neither build's";
        return found;
    }
    // The installed launcher starts and shows its login page; closed again.
    void ExpectInstalledStarts(const Build& build, const std::string& when) {
        ChildProcess launcher;
        driver::WindowInfo login = StartInstalled(launcher, build.number);
        EXPECT_TRUE(login.hwnd) << when;
        if (login.hwnd) driver::Post(login.hwnd, WM_CLOSE);
        EXPECT_EQ(launcher.Wait(kLongTimeout), 0u) << when;
    }
    void ExpectInstalledVersion(const wchar_t* version) {
        EXPECT_EQ(FileVersion(InstalledExe()), version);
        EXPECT_EQ(RegString(kUninstallKey, L"DisplayVersion"), version);
        EXPECT_TRUE(FileExists(InstallFolder() + L"uninst.exe"));
        EXPECT_FALSE(FolderExists(InstallFolder() + L"~new"));
        EXPECT_FALSE(FolderExists(InstallFolder() + L"~old"));
    }

    StandInRegistration standIn;
    std::map<int, size_t> shownPages;  // login pages in view so far, by version
};

TEST_F(Lifecycle, FreshInstallFirstRunAndUninstall) {
    ASSERT_FALSE(FolderExists(InstallFolder()));
    ASSERT_FALSE(HasKey(kUninstallKey));
    size_t start = SiteLog().size();
    EXPECT_EQ(Install(), 0u);

    // Files, shortcuts to the installed exe, the uninstall entry.
    ASSERT_TRUE(FileExists(InstalledExe()));
    EXPECT_EQ(FileVersion(ProgramFolder() + L"Setup_Quoviorv.exe"), L"2.0.0.0");
    EXPECT_NE(Manifest(ProgramFolder() + L"Setup_Quoviorv.exe").find("level=\"asInvoker\""), std::string::npos);
    EXPECT_EQ(FileVersion(InstalledExe()), L"2.0.0.0");
    EXPECT_EQ(ManifestVersion(InstalledExe()), "2.0.0.0");
    EXPECT_TRUE(FileExists(InstallFolder() + L"uninst.exe"));
    // The installed files are the Authenticode-signed ones the build checks.
    const std::wstring payload = ProgramFolder() + L"..\\installer\\payload\\";
    EXPECT_TRUE(ReadFileBytes(InstalledExe()) == ReadFileBytes(payload + L"QuoviTarnlet.exe"));
    EXPECT_TRUE(ReadFileBytes(InstallFolder() + L"uninst.exe") == ReadFileBytes(payload + L"uninst.exe"));
    EXPECT_FALSE(ReadFileBytes(payload + L"uninst.exe").empty());
    EXPECT_EQ(Lower(LinkTarget(DesktopLink())), Lower(InstalledExe()));
    EXPECT_EQ(Lower(LinkTarget(StartMenuLink())), Lower(InstalledExe()));
    EXPECT_EQ(RegString(kUninstallKey, L"DisplayName"), L"QuoviOrvane");
    EXPECT_EQ(RegString(kUninstallKey, L"DisplayVersion"), L"2.0.0.0");
    EXPECT_EQ(RegString(kUninstallKey, L"Publisher"), L"Quovi");
    EXPECT_EQ(Lower(RegString(kUninstallKey, L"DisplayIcon")), Lower(InstalledExe() + L",0"));
    EXPECT_EQ(Lower(RegString(kUninstallKey, L"UninstallString")), Lower(L"\"" + InstallFolder() + L"uninst.exe\""));
    DWORD sizeKb = 0;
    EXPECT_TRUE(RegDword(kUninstallKey, L"EstimatedSize", &sizeKb));
    WIN32_FILE_ATTRIBUTE_DATA exe = {};
    ::GetFileAttributesExW(InstalledExe().c_str(), GetFileExInfoStandard, &exe);
    EXPECT_GE(sizeKb, exe.nFileSizeLow / 1024);

    // The installer waited for the install run: its one report is already in.
    std::vector<std::string> installs = Reports(start, 2);
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(Requests(start, kStatPath).size(), 1u);
    std::wstring guid = ReadIni(SettingsFile(), L"Install", L"GUID");
    EXPECT_EQ(guid.size(), 32u);
    EXPECT_EQ(QueryValue(installs[0], "ext_4"), Narrow(guid));
    EXPECT_EQ(ReadIni(SettingsFile(), L"Install", L"InstallType"), L"0");
    EXPECT_TRUE(driver::FindWindows(kClass).empty());  // /S alone starts no launcher

    // First run from the installed exe: one active report.
    size_t firstRun = SiteLog().size();
    ChildProcess launcher;
    driver::WindowInfo login = StartInstalled(launcher, 2000);
    EXPECT_TRUE(WaitUntil([&] { return Reports(firstRun, 5).size() == 1; }, kLongTimeout));
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"1");
    EXPECT_TRUE(HasValue(kFeatureKey, L"QuoviTarnlet.exe"));
    EXPECT_TRUE(FolderExists(DataFolder() + L"Upgrade"));
    driver::Post(login.hwnd, WM_CLOSE);
    EXPECT_EQ(launcher.Wait(kLongTimeout), 0u);
    EXPECT_EQ(Requests(firstRun, kStatPath).size(), 1u);
    SetRunValue(L"\"" + InstalledExe() + L"\" /autorun");  // what the game menu's start at boot writes
    // Crash dumps, as the launcher writes them for support, and as earlier versions did.
    ASSERT_TRUE(CreateFolderTree(LocalDataFolder() + L"Dumps"));
    WriteFileBytes(LocalDataFolder() + L"Dumps\\Tarnlet-20200101-000000-000-1.dmp", "MDMP");
    WriteFileBytes(LocalDataFolder() + L"Dumps\\LastCrash.txt", "Tarnlet-20200101-000000-000-1.dmp");
    ::CreateDirectoryW((DataFolder() + L"Dumps").c_str(), nullptr);
    WriteFileBytes(DataFolder() + L"Dumps\\QuoviTarnlet-1.dmp", "MDMP");
    ASSERT_TRUE(FileExists(DataFolder() + L"Tarnlet.log"));

    // Uninstall. The report is held at the site for a moment: the program is still
    // there while it is being sent.
    PutSiteFile(L"istat.controller.php.reply", "delay 2");
    size_t un = SiteLog().size();
    ChildProcess uninstaller;
    ASSERT_TRUE(uninstaller.Start(InstallFolder() + L"uninst.exe", L"/S"));
    DWORD pid = uninstaller.Pid();
    ASSERT_TRUE(WaitUntil([&] { return !Reports(un, 6).empty(); }, kLongTimeout));
    EXPECT_TRUE(FileExists(InstalledExe()));
    EXPECT_TRUE(HasKey(kUninstallKey));
    EXPECT_EQ(uninstaller.Wait(60000), 0u);
    ASSERT_TRUE(WaitUntil([&] { return CountChildren(pid) == 0; }, 120000));

    std::vector<std::string> uninstalls = Reports(un, 6);
    ASSERT_EQ(uninstalls.size(), 1u);
    EXPECT_EQ(Requests(un, kStatPath).size(), 1u);
    EXPECT_EQ(QueryValue(uninstalls[0], "position"), "1");  // installed today
    EXPECT_EQ(QueryValue(uninstalls[0], "ext_7"), Today());
    EXPECT_EQ(QueryValue(uninstalls[0], "ext_4"), Narrow(guid));

    EXPECT_FALSE(FolderExists(InstallFolder()));
    EXPECT_FALSE(FileExists(DesktopLink()));
    EXPECT_FALSE(FileExists(StartMenuLink()));
    EXPECT_FALSE(HasKey(kUninstallKey));
    EXPECT_EQ(ReadRunValue(), L"<missing>");
    EXPECT_FALSE(HasValue(kFeatureKey, L"QuoviTarnlet.exe"));
    EXPECT_FALSE(FolderExists(DataFolder() + L"Upgrade"));
    EXPECT_FALSE(FolderExists(DataFolder() + L"Dumps"));
    EXPECT_FALSE(FolderExists(LocalDataFolder() + L"Dumps"));
    EXPECT_FALSE(FolderExists(LocalAppDataFolder() + L"Quovi"));
    // The settings and records stay, and the log.
    EXPECT_TRUE(FileExists(DataFolder() + L"Tarnlet.log"));
    EXPECT_EQ(ReadIni(SettingsFile(), L"Install", L"GUID"), guid);
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"2");  // the uninstall run counts too
}

// By hand, with the pages: the last page of the installer offers to start the
// launcher, the uninstaller's last page names the files that stay. Every page shows
// the skin's crest and name: the pictures made from it at build time.
TEST_F(Lifecycle, ByHandWithThePages) {
    const int kHeaderPicture = 1046;  // Modern UI's header picture
    ChildProcess setup;
    ASSERT_TRUE(setup.Start(ProgramFolder() + L"Setup_Quoviorv.exe"));
    HWND wizard = WaitForPage(L"欢迎使用 QuoviOrvane 安装程序");
    ASSERT_TRUE(wizard);
    ExpectPicture(wizard, 0, L"wizard.bmp", "welcome");
    driver::Post(wizard, WM_COMMAND, IDOK);
    ASSERT_TRUE(WaitForPage(L"启动 QuoviOrvane"));  // the finish page's check box, ticked
    ExpectPicture(wizard, 0, L"wizard.bmp", "finish");
    EXPECT_TRUE(FileExists(InstalledExe()));
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", LoginUrl());
    driver::Post(wizard, WM_COMMAND, IDOK);
    EXPECT_EQ(setup.Wait(kLongTimeout), 0u);
    driver::WindowInfo login = WaitForLogin(0, 2000);
    ASSERT_TRUE(login.hwnd);
    driver::Post(login.hwnd, WM_CLOSE);
    EXPECT_TRUE(WaitUntil([] { return driver::FindWindows(kClass).empty(); }, kLongTimeout));
    ASSERT_TRUE(FileExists(DataFolder() + L"Tarnlet.log"));

    ChildProcess un;
    ASSERT_TRUE(un.Start(InstallFolder() + L"uninst.exe"));
    DWORD pid = un.Pid();
    wizard = WaitForPage(L"卸载(&U)");  // the confirm page's button
    ASSERT_TRUE(wizard);
    ExpectPicture(wizard, kHeaderPicture, L"header.bmp", "uninstall confirm");
    driver::Post(wizard, WM_COMMAND, IDOK);
    wizard = WaitForPage(L"Tarnlet.ini");
    ASSERT_TRUE(wizard);
    EXPECT_TRUE(HasText(wizard, L"Tarnlet.log"));
    ExpectPicture(wizard, 0, L"wizard.bmp", "uninstall finish");
    EXPECT_FALSE(FolderExists(InstallFolder()));
    driver::Post(wizard, WM_COMMAND, IDOK);
    EXPECT_TRUE(WaitUntil([&] { return CountChildren(pid) == 0; }, kLongTimeout));
    EXPECT_FALSE(HasKey(kUninstallKey));
    EXPECT_TRUE(FileExists(SettingsFile()));
    EXPECT_TRUE(FileExists(DataFolder() + L"Tarnlet.log"));
}

// The uninstaller closes a running launcher as the upgrade does, and leaves a
// start-at-logon value that starts another copy of the launcher.
TEST_F(Lifecycle, UninstallClosesTheLauncherAndKeepsAnotherInstallsStartAtLogon) {
    ASSERT_EQ(Install(), 0u);
    ChildProcess launcher;
    StartInstalled(launcher, 2000);
    const std::wstring other = L"\"C:\\Games\\QuoviOrvane\\QuoviTarnlet.exe\" /autorun";
    SetRunValue(other);
    EXPECT_EQ(Uninstall(), 0u);
    EXPECT_EQ(launcher.Wait(kLongTimeout), 0u);  // closed, not killed
    EXPECT_FALSE(FolderExists(InstallFolder()));
    EXPECT_FALSE(HasKey(kUninstallKey));
    EXPECT_EQ(ReadRunValue(), other);
}

// Installing again over a running launcher closes it, and the install record and
// counters stay as they were.
TEST_F(Lifecycle, ReinstallOverARunningLauncherKeepsTheRecords) {
    ASSERT_EQ(Install(), 0u);
    ChildProcess launcher;
    StartInstalled(launcher, 2000);
    const std::wstring guid = ReadIni(SettingsFile(), L"Install", L"GUID");
    const std::wstring installTime = ReadIni(SettingsFile(), L"Install", L"InstallTime");
    ASSERT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"1");

    size_t start = SiteLog().size();
    EXPECT_EQ(Install(), 0u);
    EXPECT_EQ(launcher.Wait(kLongTimeout), 0u);
    ExpectInstalledVersion(L"2.0.0.0");
    std::vector<std::string> installs = Reports(start, 2);
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(QueryValue(installs[0], "ext_4"), Narrow(guid));
    EXPECT_EQ(ReadIni(SettingsFile(), L"Install", L"GUID"), guid);
    EXPECT_EQ(ReadIni(SettingsFile(), L"Install", L"InstallTime"), installTime);
    EXPECT_EQ(ReadIni(SettingsFile(), L"Install", L"InstallType"), L"0");
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"1");
}

// The installed 2.0.0.0 offers the signed 2.0.0.1, downloads and starts its
// installer; that replaces the files in place and starts the new launcher.
TEST_F(Lifecycle, UpgradeInPlaceThroughTheLauncher) {
    ASSERT_EQ(Install(), 0u);
    std::wstring guid = ReadIni(SettingsFile(), L"Install", L"GUID");
    ChildProcess launcher;
    driver::WindowInfo login = StartInstalled(launcher, 2000);  // run 1
    driver::Post(login.hwnd, WM_CLOSE);
    ASSERT_EQ(launcher.Wait(kLongTimeout), 0u);
    std::wstring installTime = ReadIni(SettingsFile(), L"Install", L"InstallTime");

    ServeNextVersion();
    size_t start = SiteLog().size();
    StartInstalled(launcher, 2000);  // run 2
    AcceptUpgradeOffer(launcher.Pid(), L"2.0.0.1");
    EXPECT_EQ(launcher.Wait(kLongTimeout), 0u);
    EXPECT_EQ(Requests(start, "/Quovi/orv/official/Setup_Quoviorv.exe").size(), 1u);

    // The new launcher, started by the installer, shows its login page: run 3.
    driver::WindowInfo next = WaitForLogin(0, 2001);
    ASSERT_TRUE(next.hwnd);
    EXPECT_TRUE(WaitUntil([] { return CountProcesses(L"QuoviTarnletUpgrade.exe") == 0; }, kLongTimeout));
    ExpectInstalledVersion(L"2.0.0.1");
    EXPECT_EQ(ManifestVersion(InstalledExe()), "2.0.0.1");
    EXPECT_EQ(FileVersion(ProgramFolder() + L"fixtures\\next\\Setup_Quoviorv.exe"), L"2.0.0.1");
    EXPECT_EQ(Lower(LinkTarget(DesktopLink())), Lower(InstalledExe()));
    EXPECT_EQ(ReadIni(DataFolder() + L"Upgrade\\LastUpgrade.ini", L"version", L"lastUpgradeVer"), L"2.0.0.1");

    // The report and the control's page request can reach the site after the window
    // is in view: waited for, then still exactly one report.
    EXPECT_TRUE(WaitUntil([&] { return !Reports(start, 3).empty(); }, kLongTimeout));
    std::vector<std::string> installs = Reports(start, 3);
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_TRUE(Reports(start, 2).empty());
    EXPECT_EQ(QueryValue(installs[0], "browser_type"), "2001");
    EXPECT_EQ(QueryValue(installs[0], "ext_4"), Narrow(guid));
    EXPECT_EQ(ReadIni(SettingsFile(), L"Install", L"InstallType"), L"1");
    EXPECT_TRUE(WaitUntil([&] { return PageRequests(start, 2001) >= 1; }, kLongTimeout));
    // Settings and counters carry on.
    EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"3");
    EXPECT_EQ(ReadIni(SettingsFile(), L"Install", L"GUID"), guid);
    EXPECT_EQ(ReadIni(SettingsFile(), L"Install", L"InstallTime"), installTime);
    // No second offer: 2.0.0.1 is not newer than itself. The box would follow the new
    // launcher's version file at once; absence can only be shown by a bounded wait.
    EXPECT_TRUE(WaitUntil([&] { return Requests(start, "/Quovi/orv/official/app.ini").size() == 2; }, kLongTimeout));
    EXPECT_FALSE(WaitUntil([&] { return !driver::Dialogs(next.pid).empty(); }, 3000));
    driver::Post(next.hwnd, WM_CLOSE);
    EXPECT_TRUE(WaitUntil([] { return driver::FindWindows(kClass).empty(); }, kLongTimeout));
}

// A launcher that no installer put there (no install entry) upgrades too: the
// installer, hidden as the launcher starts it, shows no pages and installs 2.0.0.1
// in the default folder.
TEST_F(Lifecycle, UpgradeOfALauncherThatWasNeverInstalled) {
    ServeNextVersion();
    MakeDataFolder();
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", LoginUrl());
    size_t start = SiteLog().size();
    ChildProcess launcher;
    ASSERT_TRUE(launcher.Start(LauncherPath()));
    WaitForLogin(launcher.Pid(), 2000);
    AcceptUpgradeOffer(launcher.Pid(), L"2.0.0.1");
    EXPECT_EQ(launcher.Wait(kLongTimeout), 0u);

    driver::WindowInfo next = WaitForLogin(0, 2001);
    ASSERT_TRUE(next.hwnd);
    EXPECT_TRUE(WaitUntil([] { return CountProcesses(L"QuoviTarnletUpgrade.exe") == 0; }, kLongTimeout));
    ExpectInstalledVersion(L"2.0.0.1");
    EXPECT_EQ(Reports(start, 3).size(), 1u);
    driver::Post(next.hwnd, WM_CLOSE);
    EXPECT_TRUE(WaitUntil([] { return driver::FindWindows(kClass).empty(); }, kLongTimeout));
}

// The upgrade installer killed at 20 moments spread over its run, as a crash or a
// power cut would end it (with what it started): at every look while it ran, and after each kill, the
// install folder holds a whole exe and uninstaller of one of the two builds, and the
// exe starts. Each run replaces the installed build by the other one, so the next
// installer also meets what the killed one left. Then an upgrade runs to its end.
TEST_F(Lifecycle, UpgradeKilledAtAnyMomentLeavesAWholeLauncher) {
    const Build old = ThisBuild(), next = NextBuild();
    ASSERT_FALSE(old.exe.empty());
    ASSERT_FALSE(next.exe.empty());
    ASSERT_NE(old.exe, next.exe);
    ASSERT_EQ(Install(), 0u);
    const std::vector<const Build*> builds = {&old, &next};
    WriteKeptSettings();
    const std::vector<std::wstring> kept = KeptValues();
    const std::vector<std::wstring> pluginFoldersBefore = PluginFolders();
    // After a kill, and after the next run: every setting there, the entry naming the
    // version on disk (a kill can come between the swap and its entry, which the next
    // run of the installer or of the launcher puts right).
    auto expectRecordsWhole = [&](const Build& installed, const std::string& when) {
        EXPECT_EQ(KeptValues(), kept) << when;
        EXPECT_NE(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"") << when;
        EXPECT_EQ(RegString(kUninstallKey, L"DisplayVersion"), installed.version) << when;
    };
    auto expectSettingsWhole = [&](const std::string& when) {
        EXPECT_EQ(KeptValues(), kept) << when;
        EXPECT_NE(ReadIni(SettingsFile(), L"Common", L"RunCount"), L"") << when;
    };

    // Whole runs there and back, for the duration: the shorter one, since the first
    // start of a program pays for the disk cache.
    DWORD duration = 0;
    for (const Build* build : {&next, &old}) {
        DWORD began = ::GetTickCount();
        InstallWatch watch(old, next);
        ChildProcess setup;
        ASSERT_TRUE(StartUpgrader(setup, *build));
        EXPECT_EQ(setup.Wait(60000), 0u);
        DWORD took = ::GetTickCount() - began;
        watch.Stop();
        EXPECT_EQ(watch.Missing(), 0) << "looks that found no exe or uninstaller, of " << watch.Looks();
        EXPECT_EQ(watch.Torn(), 0) << "looks that found a file of neither build's size, of " << watch.Looks();
        EndLaunchers();
        EXPECT_EQ(InstalledBuild(builds, "after a whole run"), build);
        expectRecordsWhole(*build, "after a whole run");
        std::printf("whole run to %s: %lu ms\n", Narrow(build->version).c_str(), static_cast<unsigned long>(took));
        duration = duration ? std::min(duration, took) : took;
    }

    const int kMoments = 20;
    std::string outcomes;
    for (int i = 0; i < kMoments; ++i) {
        const DWORD at = duration * i / kMoments;
        const std::string when = "killed at " + std::to_string(at) + " ms";
        const Build* installed = InstalledBuild(builds, "before the run " + when);
        if (!installed) break;
        const Build& other = installed == &old ? next : old;
        InstallWatch watch(old, next);
        ChildProcess setup;
        ASSERT_TRUE(StartUpgrader(setup, other));
        bool ended = setup.Wait(at) != STILL_ACTIVE;
        // With the launcher it may have been starting: Wine leaves a program whose
        // parent died inside CreateProcess waiting for ever.
        DWORD pid = setup.Pid();
        setup.Kill();
        KillChildren(pid);
        watch.Stop();
        EXPECT_EQ(watch.Missing(), 0) << when << ": looks that found no exe or uninstaller, of " << watch.Looks();
        EXPECT_EQ(watch.Torn(), 0) << when << ": looks that found a file of neither build's size, of " << watch.Looks();
        EndLaunchers();
        const Build* after = InstalledBuild(builds, when);
        if (!after) break;
        outcomes += " " + std::to_string(at) + ":" + Narrow(installed->version) + "->" + Narrow(after->version) +
                    (ended ? "(done)" : "");
        expectSettingsWhole(when);
        ExpectInstalledStarts(*after, when);
        expectRecordsWhole(*after, when + ", then the launcher ran");
    }
    std::printf("kill moments (ms: installed -> after):%s\n", outcomes.c_str());
    if (HasFailure()) return;

    // And a normal upgrade completes, over whatever the last kill left.
    if (InstalledBuild(builds, "after the kills") == &next) {
        ChildProcess setup;
        ASSERT_TRUE(StartUpgrader(setup, old));
        EXPECT_EQ(setup.Wait(60000), 0u);
        EndLaunchers();
    }
    ASSERT_EQ(InstalledBuild(builds, "before the last upgrade"), &old);
    size_t start = SiteLog().size();
    ChildProcess setup;
    ASSERT_TRUE(StartUpgrader(setup, next));
    EXPECT_EQ(setup.Wait(60000), 0u);
    driver::WindowInfo login = WaitForLogin(0, 2001);
    EXPECT_TRUE(login.hwnd);
    ExpectInstalledVersion(L"2.0.0.1");
    EXPECT_EQ(InstalledBuild(builds, "after the last upgrade"), &next);
    EXPECT_EQ(ReadFileBytes(InstallFolder() + L"uninst.exe"), next.uninstaller);
    EXPECT_EQ(Reports(start, 3).size(), 1u);
    EndLaunchers();
    expectRecordsWhole(next, "after the last upgrade");
    EXPECT_EQ(ReadIni(SettingsFile(), L"Install", L"InstallType"), L"1");
    // Nothing of the killed runs is left: not in the install folder, not in the
    // temporary folder.
    EXPECT_EQ(FolderNames(InstallFolder()), (std::vector<std::wstring>{L"QuoviTarnlet.exe", L"uninst.exe"}));
    EXPECT_EQ(PluginFolders(), pluginFoldersBefore);
}

// The next installer removes the plug-in folders its killed predecessors left in the
// temporary folder, and only those: not one that a running installer holds, and not
// another program's.
TEST_F(Lifecycle, NextInstallerRemovesOnlyTheTemporaryFoldersOfKilledOnes) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring killed = std::wstring(temp) + L"nsK0A1.tmp\\", live = std::wstring(temp) + L"nsL0A1.tmp\\",
                       other = std::wstring(temp) + L"nsO0A1.tmp\\";
    for (const std::wstring& folder : {killed, live, other}) {
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
        WriteFileBytes(folder + L"System.dll", "MZ");
    }
    WriteFileBytes(killed + L"QuoviOrvane.setup.live", "");
    WriteFileBytes(live + L"QuoviOrvane.setup.live", "");
    // As a running installer holds its own.
    HANDLE held = ::CreateFileW((live + L"QuoviOrvane.setup.live").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Killed while NSIS made its folder, before the mark: an empty folder, or the empty
    // file its name was taken with, in our own folder; one without a mark elsewhere in
    // the temporary folder is another program's.
    const std::wstring own = OwnPluginsParent();
    ASSERT_TRUE(::CreateDirectoryW(own.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    const std::wstring unmarked = own + L"nsE0A1.tmp\\", named = own + L"nsF0A1.tmp",
                       ownLive = own + L"nsM0A1.tmp\\", othersEmpty = std::wstring(temp) + L"nsU0A1.tmp\\";
    for (const std::wstring& folder : {unmarked, ownLive, othersEmpty})
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    WriteFileBytes(named, "");
    WriteFileBytes(ownLive + L"QuoviOrvane.setup.live", "");
    HANDLE heldOwn = ::CreateFileW((ownLive + L"QuoviOrvane.setup.live").c_str(), GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(heldOwn, INVALID_HANDLE_VALUE);
    // Any other folder of ours that no installer holds is a killed one's too.
    std::vector<std::wstring> expected;
    for (const std::wstring& f : PluginFolders()) {
        const bool ours = f.compare(0, own.size(), own) == 0;
        if (f + L"\\" == live || f + L"\\" == ownLive || (!ours && !FileExists(f + L"\\QuoviOrvane.setup.live")))
            expected.push_back(f);
    }

    EXPECT_EQ(Install(), 0u);
    EXPECT_FALSE(FolderExists(killed));
    EXPECT_TRUE(FileExists(live + L"System.dll"));
    EXPECT_TRUE(FileExists(other + L"System.dll"));
    EXPECT_FALSE(FolderExists(unmarked));
    EXPECT_FALSE(FileExists(named));
    EXPECT_TRUE(FileExists(ownLive + L"QuoviOrvane.setup.live"));
    EXPECT_TRUE(FolderExists(othersEmpty));
    EXPECT_EQ(PluginFolders(), expected) << "the installer's own folder goes at its end";
    ::CloseHandle(held);
    ::CloseHandle(heldOwn);
    for (const std::wstring& f : {live, other, ownLive, othersEmpty}) RemoveTree(f);
}

// The installer hands the install type to the launcher, whose locked updates are the
// settings' only writes: a launcher updating them all through the install loses
// nothing, and the type is there at the end.
TEST_F(Lifecycle, InstallDuringALaunchersSettingsUpdatesLosesNothing) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        WriteKeptSettings();
        WriteIni(SettingsFile(), L"Install", L"InstallType", L"7");
        const std::vector<std::wstring> kept = KeptValues();
        std::atomic<bool> stop{false};
        std::atomic<int> written{0};
        std::thread launcher([&] {
            for (int n = 1; !stop; ++n) {
                CIniUpdate update(SettingsFile());
                update.Set(L"Common", L"RunCount", std::to_wstring(n));
                if (update.Commit()) written = n;
            }
        });
        EXPECT_EQ(Install(), 0u);
        stop = true;
        launcher.join();
        EXPECT_GT(written.load(), 0);
        EXPECT_EQ(KeptValues(), kept);
        EXPECT_EQ(ReadIni(SettingsFile(), L"Common", L"RunCount"), std::to_wstring(written.load()));
        EXPECT_EQ(ReadIni(SettingsFile(), L"Install", L"InstallType"), L"0");
    }
}

// Three starts of the real installer for 2.0.0.1 that cannot replace the files (a
// program holds the uninstaller): each starts the old launcher again, which says why
// and offers the upgrade again. After the third, the player is told where to get the
// new version, and the click opens the official site in the browser.
TEST_F(Lifecycle, AfterThreeFailedInstallsTheOfficialSiteIsOffered) {
    ASSERT_EQ(Install(), 0u);
    ServeNextVersion();
    HANDLE lock = ::CreateFileW((InstallFolder() + L"uninst.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    // The browser: Internet Explorer's registration names a recorder.
    const std::wstring browser = DataFolder() + L"browser\\iexplore.exe";
    ::CreateDirectoryW((DataFolder() + L"browser").c_str(), nullptr);
    ASSERT_TRUE(::CopyFileW((ProgramFolder() + L"recorder.exe").c_str(), browser.c_str(), FALSE));
    const wchar_t kAppPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
    wchar_t saved[MAX_PATH] = {};
    DWORD savedSize = sizeof(saved);
    bool hadValue = ::RegGetValueW(HKEY_LOCAL_MACHINE, kAppPath, nullptr, RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr, saved,
                                   &savedSize) == ERROR_SUCCESS;
    ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kAppPath, nullptr, REG_SZ, browser.c_str(),
                                static_cast<DWORD>((browser.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    // The shown launcher window of another process than `not` whose text is `text`.
    auto waitForWindow = [&](const std::wstring& text, DWORD notPid) {
        driver::WindowInfo found;
        EXPECT_TRUE(WaitUntil(
            [&] {
                for (const driver::WindowInfo& w : driver::FindWindows(kClass))
                    if (w.visible && w.pid != notPid && w.title == text) return (found = w, true);
                return false;
            },
            kLongTimeout))
            << Narrow(text);
        return found;
    };

    ChildProcess launcher;
    StartInstalled(launcher, 2000);
    DWORD pid = launcher.Pid();
    const std::wstring failed = L"新版本 2.0.0.1 安装失败 文件被占用，已恢复原来的版本，请稍后再试。";
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        AcceptUpgradeOffer(pid, L"2.0.0.1");
        driver::WindowInfo failure = waitForWindow(failed, pid);
        ASSERT_TRUE(failure.hwnd);
        pid = failure.pid;
        EXPECT_EQ(ReadIni(DataFolder() + L"Upgrade\\LastUpgrade.ini", L"version", L"lastUpgradeAttempts"),
                  std::to_wstring(attempt));
    }
    ExpectInstalledVersion(L"2.0.0.0");
    driver::WindowInfo told =
        waitForWindow(L"新版本 2.0.0.1 没能自动安装 请到官网下载新版本：点这里打开官网", 0);
    ASSERT_TRUE(told.hwnd);
    EXPECT_EQ(told.pid, pid);
    driver::Post(told.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(200, 118));  // the text
    EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(browser + L".log").find("http://127.0.0.1:8731/") != std::string::npos; },
                          kLongTimeout))
        << ReadFileBytes(browser + L".log");
    EXPECT_TRUE(driver::Dialogs(pid).empty()) << "no fourth offer";

    EndLaunchers();
    ::CloseHandle(lock);
    if (hadValue)
        ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kAppPath, nullptr, REG_SZ, saved,
                          static_cast<DWORD>((wcslen(saved) + 1) * sizeof(wchar_t)));
    else
        ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kAppPath, nullptr);
}

// The data folder's disk is full (tests/tools/on-own-disk small-fresh) and the settings
// file larger than the profile functions' first block: an install leaves it as it was,
// byte for byte, and its report still says what kind of install it was.
TEST_F(Lifecycle, InstallOnAFullDataDiskLeavesTheSettingsAsTheyWere) {
    if (!::GetEnvironmentVariableW(L"TARNLET_SMALL_DATA_DISK", nullptr, 0))
        GTEST_SKIP() << "needs the data folder on a small disk of its own (tests/tools/on-own-disk small-fresh)";
    WriteKeptSettings();
    WriteIni(SettingsFile(), L"Common", L"RunCount", L"41");
    for (int i = 0; i < 3; ++i)
        WriteIni(SettingsFile(), L"Common", (L"Note" + std::to_wstring(i)).c_str(), std::wstring(2000, L'a' + i));
    // Just short of a whole number of the disk's 4 KB pages: one more line needs another.
    const size_t so = ReadFileBytes(SettingsFile()).size();
    ASSERT_LT(so, 8170u);
    WriteIni(SettingsFile(), L"Common", L"Note3", std::wstring(8180 - so - std::string("Note3=\r\n").size(), L'z'));
    const std::string before = ReadFileBytes(SettingsFile());
    ASSERT_EQ(before.size(), 8180u);
    // The rest of the disk taken.
    HANDLE filler = ::CreateFileW((DataFolder() + L"filler.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                  nullptr);
    ASSERT_NE(filler, INVALID_HANDLE_VALUE);
    const std::string block(512, 'x');
    DWORD wrote = 0;
    while (::WriteFile(filler, block.data(), static_cast<DWORD>(block.size()), &wrote, nullptr) && wrote == block.size()) {
    }
    ::CloseHandle(filler);

    size_t start = SiteLog().size();
    EXPECT_EQ(Install(), 0u);
    EXPECT_EQ(ReadFileBytes(SettingsFile()), before);
    std::vector<std::string> installs = Reports(start, 2);
    EXPECT_EQ(installs.size(), 1u);
    EXPECT_TRUE(Reports(start, 3).empty());
    ::DeleteFileW((DataFolder() + L"filler.bin").c_str());
}

// The install folder's disk holds the installed files but not the new ones beside
// them (tests/tools/on-own-disk install-small): the upgrade installer checks before
// it unpacks, leaves the old launcher whole and starts it again, which says why and
// leads back to its login window. No room costs no attempt.
TEST_F(Lifecycle, UpgradeOnADiskTooSmallRestartsTheOldLauncherSayingWhy) {
    if (!::GetEnvironmentVariableW(L"TARNLET_SMALL_INSTALL_DISK", nullptr, 0))
        GTEST_SKIP() << "needs the install folder on a small disk of its own (tests/tools/on-own-disk install-small)";
    const Build old = ThisBuild(), next = NextBuild();
    const std::vector<const Build*> builds = {&old, &next};
    ASSERT_EQ(Install(), 0u);
    WriteKeptSettings();
    const std::vector<std::wstring> kept = KeptValues();
    WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", LoginUrl());
    const std::wstring record = DataFolder() + L"Upgrade\\LastUpgrade.ini";
    ::CreateDirectoryW((DataFolder() + L"Upgrade").c_str(), nullptr);
    // As the launcher leaves it when it starts the installer a second time.
    WriteIni(record, L"version", L"lastUpgradeVer", L"2.0.0.1");
    WriteIni(record, L"version", L"lastUpgradeAttempts", L"2");

    ChildProcess setup;
    ASSERT_TRUE(StartUpgrader(setup, next));
    EXPECT_NE(setup.Wait(60000), 0u);
    EXPECT_EQ(InstalledBuild(builds, "after the upgrade that did not fit"), &old);
    EXPECT_EQ(FolderNames(InstallFolder()), (std::vector<std::wstring>{L"QuoviTarnlet.exe", L"uninst.exe"}));
    EXPECT_EQ(RegString(kUninstallKey, L"DisplayVersion"), L"2.0.0.0");
    EXPECT_EQ(KeptValues(), kept);

    const std::wstring said = L"新版本 2.0.0.1 安装失败 磁盘空间不足，请清理磁盘后再试。";
    driver::WindowInfo failure;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const driver::WindowInfo& w : driver::FindWindows(kClass))
                if (w.visible && w.title == said) return (failure = w, true);
            return false;
        },
        kLongTimeout));
    EXPECT_EQ(ReadIni(record, L"version", L"lastUpgradeAttempts"), L"1");
    // Once the login window has come into view with its page, the failure is still in
    // front of it.
    auto inFront = [&] {
        for (const driver::WindowInfo& w : driver::FindWindows(kClass, failure.pid)) {
            if (w.hwnd == failure.hwnd || !w.visible || !FindStandInWindow(w.hwnd)) continue;
            for (HWND below = ::GetWindow(failure.hwnd, GW_HWNDNEXT); below; below = ::GetWindow(below, GW_HWNDNEXT))
                if (below == w.hwnd) return true;
        }
        return false;
    };
    EXPECT_TRUE(WaitUntil(inFront, kLongTimeout));
    driver::Post(failure.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(210, 166));  // back
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const driver::WindowInfo& w : driver::FindWindows(kClass, failure.pid))
                if (w.visible && FindStandInWindow(w.hwnd)) return true;
            return false;
        },
        kLongTimeout));
    EndLaunchers();
}

// An upgrade killed while one file is in place and the next one is held open (by a
// virus scanner, say) leaves a whole exe; the next installer started by hand puts
// the two files of one build in place before it shows its first page.
TEST_F(Lifecycle, NextInstallerFinishesAHalfDoneUpgradeFirst) {
    const Build old = ThisBuild(), next = NextBuild();
    const std::vector<const Build*> builds = {&old, &next};
    ASSERT_EQ(Install(), 0u);
    WIN32_FILE_ATTRIBUTE_DATA before = {};
    ASSERT_TRUE(::GetFileAttributesExW(InstalledExe().c_str(), GetFileExInfoStandard, &before));
    const std::wstring uninstaller = InstallFolder() + L"uninst.exe";
    HANDLE lock = ::CreateFileW(uninstaller.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);

    // The installer tries the held file again for a while: killed once the exe has
    // been touched.
    ChildProcess setup;
    ASSERT_TRUE(StartUpgrader(setup, next));
    EXPECT_TRUE(WaitUntil(
        [&] {
            WIN32_FILE_ATTRIBUTE_DATA now = {};
            return !::GetFileAttributesExW(InstalledExe().c_str(), GetFileExInfoStandard, &now) ||
                   ::CompareFileTime(&now.ftLastWriteTime, &before.ftLastWriteTime) != 0 ||
                   now.nFileSizeLow != before.nFileSizeLow;
        },
        kLongTimeout));
    EXPECT_TRUE(setup.Running());
    DWORD pid = setup.Pid();
    setup.Kill();
    KillChildren(pid);
    ::CloseHandle(lock);
    const Build* left = InstalledBuild(builds, "after the kill");
    ASSERT_TRUE(left);
    ExpectInstalledStarts(*left, "after the kill");

    ChildProcess byHand;
    ASSERT_TRUE(byHand.Start(next.setup));
    ASSERT_TRUE(WaitForPage(L"欢迎使用 QuoviOrvane 安装程序"));
    EXPECT_FALSE(FolderExists(InstallFolder() + L"~new"));
    EXPECT_FALSE(FolderExists(InstallFolder() + L"~old"));
    const Build* now = InstalledBuild(builds, "at the first page");
    ASSERT_TRUE(now);
    EXPECT_EQ(ReadFileBytes(uninstaller), now->uninstaller) << "the exe and the uninstaller of two builds";
    byHand.Kill();
    ExpectInstalledStarts(*now, "after the next installer");
}

// Another program holds one of the installed files open without delete sharing:
// the installer cannot move it, puts back what it moved and starts the previous
// version again.
class LockedUpgrade : public Lifecycle, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(LockedUpgrade, LeavesThePreviousVersionRunnable) {
    ASSERT_EQ(Install(), 0u);
    ServeNextVersion();
    const std::wstring locked = InstallFolder() + GetParam();
    const std::string lockedBytes = ReadFileBytes(locked);
    HANDLE lock = ::CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);

    size_t start = SiteLog().size();
    ChildProcess launcher;
    StartInstalled(launcher, 2000);
    AcceptUpgradeOffer(launcher.Pid(), L"2.0.0.1");
    EXPECT_EQ(launcher.Wait(kLongTimeout), 0u);
    ASSERT_TRUE(WaitUntil([&] { return Requests(start, "/Quovi/orv/official/Setup_Quoviorv.exe").size() == 1; },
                          kLongTimeout));
    size_t afterDownload = SiteLog().size();
    EXPECT_TRUE(WaitUntil([] { return CountProcesses(L"QuoviTarnletUpgrade.exe") == 0; }, 60000));
    ExpectInstalledVersion(L"2.0.0.0");
    EXPECT_EQ(ReadFileBytes(locked), lockedBytes);
    EXPECT_TRUE(Reports(start, 3).empty());

    // The installer started the previous version again.
    driver::WindowInfo again = WaitForLogin(0, 2000);
    EXPECT_TRUE(again.hwnd);
    EXPECT_GE(PageRequests(afterDownload, 2000), 1u);
    driver::Post(again.hwnd, WM_CLOSE);
    EXPECT_TRUE(WaitUntil([] { return driver::FindWindows(kClass).empty(); }, kLongTimeout));

    // And it still runs once the lock is gone.
    ::CloseHandle(lock);
    ExpectInstalledVersion(L"2.0.0.0");
    ChildProcess later;
    driver::WindowInfo login = StartInstalled(later, 2000);
    driver::Post(login.hwnd, WM_CLOSE);
    EXPECT_EQ(later.Wait(kLongTimeout), 0u);
}

// The exe is the first file moved aside; the uninstaller the second, so its lock
// makes the installer move the exe back.
INSTANTIATE_TEST_SUITE_P(Lifecycle, LockedUpgrade, ::testing::Values(L"QuoviTarnlet.exe", L"uninst.exe"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                             return std::string(info.param[0] == L'Q' ? "Exe" : "Uninstaller");
                         });

}  // namespace
