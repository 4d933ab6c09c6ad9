/*
 * Gathers facts about the installation and the computer for the reports. The install record is
 * read from the settings and completed there once, while the other answers are worked out anew on
 * each call from the command line, the registry, the process list or a saved file. Café detection
 * walks one ordered table, and the first hit decides. Failures come back as false, -1 or empty
 * text rather than as errors.
 */
#include "telemetry/Environment.h"

#include <windows.h>
#include <tlhelp32.h>

#include <ctime>
#include <vector>

#include "state/Ini.h"
#include "state/StringUtil.h"
#include "state/SysUtil.h"
#include "telemetry/ReplyText.h"
#include "win/Handles.h"

void LoadInstallRecord(std::wstring& guid, std::wstring& installTime, int& installType) {
    guid = GetIniString(L"Install", L"GUID", L"", L"");
    installTime = GetIniString(L"Install", L"InstallTime", L"", L"");
    // The first read takes no update lock, so a complete record costs nothing more. Under the lock
    // each value is checked by itself, so an existing GUID survives when only the time is missing.
    if (guid.empty() || installTime.empty()) {
        // Read again under the lock: a launcher running at the same moment may have
        // made them, and there is one GUID per install.
        CIniUpdate update(L"");
        guid = update.Get(L"Install", L"GUID", L"");
        if (guid.empty()) {
            // A failed NewGuidString gives empty text, which the next load counts as missing and
            // tries to fill again.
            guid = ReplaceAll(NewGuidString(), L"-", L"");
            update.Set(L"Install", L"GUID", guid);
        }
        installTime = update.Get(L"Install", L"InstallTime", L"");
        if (installTime.empty()) {
            // Gives text such as "2024-03-05 14:07:09". InstallDate takes the first ten characters
            // as the date, so the date must stay in front.
            installTime = FormatLocalTime(L"%Y-%m-%d %H:%M:%S", static_cast<long long>(_time64(nullptr)));
            update.Set(L"Install", L"InstallTime", installTime);
        }
        update.Commit();
    }
    installType = GetIniInt(L"Install", L"InstallType", 0, L"");
}

bool HasAutoRunSwitch() { return CommandLineHasSwitch(::GetCommandLineW(), L"/autorun"); }

// Order matters, because the first match wins. Codes are neither unique nor indexes: 0 and 20
// occur twice and some numbers are skipped. A list shorter than the declared 30 would leave
// entries with a null target, which HasName would then compare against.
const CafeProbe kCafeProbes[30] = {
    {true, L"SOFTWARE\\Hintsoft\\PubwinClient", 0},
    {true, L"SOFTWARE\\Hintsoft\\pubwin", 0},
    {true, L"SOFTWARE\\Sicent\\wx2004Clt", 1},
    {true, L"SOFTWARE\\MpSoft\\smenu", 2},
    {true, L"SOFTWARE\\Microsoft\\jingzu", 4},
    {true, L"SOFTWARE\\iCafe8", 6},
    {true, L"SOFTWARE\\Goyoo\\i8desk", 7},
    {true, L"SOFTWARE\\Hintsoft1\\XunShanPro", 8},
    {true, L"SOFTWARE\\SyncExpertNetBar", 9},
    {true, L"SOFTWARE\\EYOOCLIENTSTATUS", 11},
    {true, L"SOFTWARE\\Richtech", 12},
    {true, L"SOFTWARE\\杭州顺网信息技术有限公司\\网维大师蝌蚪娱乐平台", 14},
    {true, L"SOFTWARE\\Sicent\\WxAdv", 15},
    {true, L"SOFTWARE\\Grabsun\\Netsense", 16},
    {false, L"娱乐中心.exe", 17},
    {false, L"网吧游戏外挂总管管理器.exe", 19},
    {false, L"QQmenu.exe", 20},
    {false, L"Txwu.exe", 20},
    {false, L"网吧游戏管理专家2006.exe", 21},
    {false, L"connetbar.exe", 22},
    {true, L"SOFTWARE\\MpSoft\\scon", 24},
    {false, L"wbc.exe", 26},
    {false, L"sunflowerTools.exe", 27},
    {true, L"SOFTWARE\\MpSoft\\VOD", 30},
    {false, L"LBSserver.exe", 31},
    {true, L"\\QvodNetBar\\install", 32},
    {false, L"TLnbLdr.exe", 33},
    {false, L"DeepinStatus.exe", 35},
    {true, L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\网升游戏更新客户端", 36},
    {true, L"\\SOFTWARE\\yileyoo.com", 37},
};

// A key that exists but refuses query access counts as absent.
bool RegKeyExists(const wchar_t* subKey) {
    win::RegKey key;
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE, key.Receive()) == ERROR_SUCCESS;
}

namespace {

// The executable names of the running processes, from one snapshot.
std::vector<std::wstring> RunningProcessNames() {
    std::vector<std::wstring> names;
    win::KernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return names;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more; more = ::Process32NextW(snapshot.Get(), &entry))
        names.emplace_back(entry.szExeFile);
    return names;
}

// The whole name must match, including case: "qqmenu.exe" does not match "QQmenu.exe".
bool HasName(const std::vector<std::wstring>& names, const wchar_t* exeName) {
    for (const std::wstring& name : names)
        if (name == exeName) return true;
    return false;
}

}  // namespace

bool IsProcessRunning(const wchar_t* exeName) { return HasName(RunningProcessNames(), exeName); }

int DetectInternetCafe() {
    // One snapshot serves every name probe: under Wine each costs milliseconds.
    std::vector<std::wstring> names;
    // A separate flag is needed because a failed snapshot also leaves names empty; testing for
    // emptiness would repeat it at every name probe. The first 14 entries are registry probes, so
    // a hit there takes no snapshot.
    bool snapshotTaken = false;
    for (const CafeProbe& probe : kCafeProbes) {
        if (probe.registry) {
            if (RegKeyExists(probe.target)) return probe.code;
            continue;
        }
        if (!snapshotTaken) {
            names = RunningProcessNames();
            snapshotTaken = true;
        }
        if (HasName(names, probe.target)) return probe.code;
    }
    return -1;
}

bool ReadPublicAddressReply(const std::wstring& path, std::wstring& address) {
    // Sharing for writing lets the open succeed while another handle still has the file open for
    // writing.
    win::KernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    // An echo page answers with a line; a bigger reply is read only in part.
    std::vector<char> buffer(1 << 20);
    DWORD total = 0;
    // ReadFile may deliver less than was asked for, so the pieces are collected until the end, an
    // error or a full buffer. After an error the bytes already read are still searched.
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file.Get(), buffer.data() + total, static_cast<DWORD>(buffer.size()) - total, &read, nullptr) ||
            read == 0)
            break;
        total += read;
        if (total == buffer.size()) break;
    }
    std::string narrow;
    if (!FindPublicAddress(std::string(buffer.data(), total), narrow)) return false;
    std::wstring wide;
    if (!NarrowToWide(narrow.c_str(), wide) || wide.empty()) return false;
    // Assigned only after every step has succeeded, so a failure leaves the caller's text as it
    // was.
    address = wide;
    return true;
}
