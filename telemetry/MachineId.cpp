/*
 * Joins texts read from the processor, a disk and a network adapter into one machine id and hashes
 * it. A part that cannot be read is left out, so the id gets shorter instead of the whole call
 * failing. The disk readers share a CHardwareInfo: they append to its serial list, and
 * GetDiskSerial then takes the first entry. The order of the parts, their formats and their cut
 * lengths all enter the hash, so a change to any of them can give an existing machine a different
 * fingerprint.
 */
#include "telemetry/MachineId.h"

#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

#ifdef _MSC_VER
#include <intrin.h>
#else
#include <cpuid.h>
#endif

#include "state/StringUtil.h"
#include "state/SysUtil.h"
#include "telemetry/Md5.h"
#include "telemetry/SerialDecoders.h"
#include "win/Handles.h"
#include "win/IpHelper.h"

namespace {

// Set only after s_szCpuText has been filled; from then on GetCpuIdString returns that text
// without touching the affinity again.
bool s_bCpuTextCached = false;
// Four groups of 8 digits, 3 dashes and the terminator make exactly 36.
wchar_t s_szCpuText[36] = {};

const DWORD kSmartGetVersion = 0x74080;
const DWORD kSmartRcvDriveData = 0x7C088;
const DWORD kScsiMiniport = 0x4D008;
// Not passed to DeviceIoControl as its control code: it travels inside the request header that
// kScsiMiniport sends.
const DWORD kScsiMiniportIdentify = 0x1B0501;
const DWORD kStorageQueryProperty = 0x2D1400;
const DWORD kStorageGetMediaSerialNumber = 0x2D0C10;

// Both branches deliver EAX, EBX, ECX and EDX in this order. EBX of leaf 1 includes the APIC id of
// the processor that executes it, so the result depends on where the thread runs.
void CpuId1(unsigned regs[4]) {
#ifdef _MSC_VER
    int r[4];
    __cpuid(r, 1);
    for (int i = 0; i < 4; ++i) regs[i] = static_cast<unsigned>(r[i]);
#else
    __cpuid(1, regs[0], regs[1], regs[2], regs[3]);
#endif
}

// Adds one decoded serial, cut to 63 characters.
void AddSerial(CHardwareInfo& info, const std::wstring& serial) {
    // Further serials are dropped silently once the list is full. An empty text is not filtered
    // here and would take a place.
    if (info.nSerials >= 32) return;
    wcsncpy(info.serials[info.nSerials], serial.c_str(), 63);
    // wcsncpy writes no terminator when the serial has 63 characters or more.
    info.serials[info.nSerials][63] = L'\0';
    ++info.nSerials;
}

// The format must take exactly one int. Both sharing flags are needed because the system itself
// normally has the disk open.
win::KernelHandle OpenDevice(const wchar_t* format, int n, DWORD access) {
    wchar_t path[256];
    std::swprintf(path, 256, format, n);
    return win::KernelHandle(
        ::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
}

// GetVersionExW as the probes were written for: zeroed when it fails.
OSVERSIONINFOW ReadOsVersion() {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Zeroes make the platform differ from VER_PLATFORM_WIN32_NT, so after a failure
    // IsVistaOrLater says false and GetDiskSerial takes the driver path for systems outside the NT
    // family.
    if (!::GetVersionExW(&version)) version = OSVERSIONINFOW{};
#pragma GCC diagnostic pop
    return version;
}

}  // namespace

bool IsVistaOrLater() {
    OSVERSIONINFOW version = ReadOsVersion();
    // Newer systems may report 6.2 to a program without a matching manifest, which still passes
    // this test.
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 6;
}

bool GetCpuIdString(CHardwareInfo& info, wchar_t out[36]) {
    if (s_bCpuTextCached) {
        wcscpy(out, s_szCpuText);
        return true;
    }
    // This is a pseudo handle, so nobody has to close it.
    info.hProcess = ::GetCurrentProcess();
    ::GetProcessAffinityMask(info.hProcess, &info.processAffinity, &info.systemAffinity);
    // A process kept off some processors cannot pin itself to the first one.
    if (info.processAffinity != info.systemAffinity) return false;
    info.currentBit = 1;
    // With a zero mask nothing is read and the function still returns true with out untouched. The
    // caller therefore has to pass an initialised buffer, as GetMachineId does.
    if (info.currentBit <= info.processAffinity) {
        // Running on the first processor keeps the APIC id in EBX the same from run to run. The
        // process's own mask is put back after the reading.
        if ((info.currentBit & info.processAffinity) && ::SetProcessAffinityMask(info.hProcess, info.currentBit)) {
            ::Sleep(0);
        }
        unsigned regs[4] = {};
        CpuId1(regs);
        std::swprintf(out, 36, L"%08X-%08X-%08X-%08X", regs[0], regs[1], regs[2], regs[3]);
        info.currentBit <<= 1;
        ::SetProcessAffinityMask(info.hProcess, info.processAffinity);
        wcscpy(s_szCpuText, out);
        s_bCpuTextCached = true;
    } else {
        ::SetProcessAffinityMask(info.hProcess, info.processAffinity);
    }
    return true;
}

// The result tells whether a serial was added, not whether a drive could be opened; GetDiskSerial
// uses it to decide on the next method. Gaps in the drive numbers are skipped, not taken as the
// end.
bool ReadSerialsSmart(CHardwareInfo& info) {
    int before = info.nSerials;
    for (int n = 0; n < 16 && info.nSerials < 32; ++n) {
        win::KernelHandle drive = OpenDevice(L"\\\\.\\PhysicalDrive%d", n, GENERIC_READ | GENERIC_WRITE);
        if (!drive) continue;
        GETVERSIONINPARAMS version = {};
        DWORD returned = 0;
        if (!::DeviceIoControl(drive.Get(), kSmartGetVersion, nullptr, 0, &version, sizeof(version), &returned,
                               nullptr) ||
            version.bIDEDeviceMap == 0) {
            continue;
        }
        SENDCMDINPARAMS in = {};
        in.cBufferSize = 512;
        in.irDriveRegs.bSectorCountReg = 1;
        // Bit 4 selects the second device on an ATA channel, so even numbers use 0xA0 and odd ones
        // 0xB0.
        in.irDriveRegs.bDriveHeadReg = (n & 1) ? 0xB0 : 0xA0;
        // The high four bits of the map mark ATAPI devices, which answer 0xA1 instead of 0xEC.
        // Drive 2 tests bit 6; from drive 4 on the shift leaves nothing of the byte, so 0xEC is
        // sent.
        in.irDriveRegs.bCommandReg = ((version.bIDEDeviceMap >> (4 + n)) & 1) ? 0xA1 : 0xEC;
        in.bDriveNumber = static_cast<BYTE>(n);
        // A 16-byte reply header followed by the 512-byte identify sector.
        unsigned char out[528] = {};
        // The size leaves out the one-byte bBuffer placeholder at the end of SENDCMDINPARAMS.
        if (::DeviceIoControl(drive.Get(), kSmartRcvDriveData, &in, sizeof(SENDCMDINPARAMS) - 1, out, sizeof(out),
                              &returned, nullptr)) {
            unsigned short words[10];
            IdentifySerialWords(out + 16, words);
            AddSerial(info, DecodeIdentifySerial(words));
        }
    }
    return info.nSerials > before;
}

bool ReadSerialsScsiMiniport(CHardwareInfo& info) {
    int before = info.nSerials;
    for (int n = 0; n < 16 && info.nSerials < 32; ++n) {
        win::KernelHandle port = OpenDevice(L"\\\\.\\Scsi%d:", n, GENERIC_READ | GENERIC_WRITE);
        if (!port) continue;
        for (int d = 0; d < 2 && info.nSerials < 32; ++d) {
            // The size is the 28-byte header plus the 529 bytes announced in its length field. The
            // buffer is built anew for each drive because the reply overwrites the request.
            unsigned char buffer[557] = {};
            // SRB_IO_CONTROL, then the SENDCMDINPARAMS of the identify command.
            const ULONG headerLength = 28, timeout = 10000, code = kScsiMiniportIdentify, length = 529;
            std::memcpy(buffer, &headerLength, 4);
            // The signature field is exactly eight bytes and takes no terminator.
            std::memcpy(buffer + 4, "SCSIDISK", 8);
            std::memcpy(buffer + 12, &timeout, 4);
            std::memcpy(buffer + 16, &code, 4);
            std::memcpy(buffer + 24, &length, 4);
            buffer[28 + 10] = 0xEC;                           // bCommandReg
            buffer[28 + 12] = static_cast<unsigned char>(d);  // bDriveNumber
            DWORD returned = 0;
            // The input is 60 bytes, the 28-byte header and 32 bytes of command parameters; the
            // reply comes back in the same buffer.
            if (!::DeviceIoControl(port.Get(), kScsiMiniport, buffer, 60, buffer, sizeof(buffer), &returned,
                                   nullptr)) {
                continue;
            }
            const unsigned char* identify = buffer + 28 + 16;
            // Byte 54 lies in word 27, where the ATA model name begins; a zero there is taken as
            // no drive.
            if (identify[54] == 0) continue;
            unsigned short words[10];
            IdentifySerialWords(identify, words);
            AddSerial(info, DecodeIdentifySerial(words));
        }
    }
    return info.nSerials > before;
}

bool ReadSerialsStorageQuery(CHardwareInfo& info) {
    int before = info.nSerials;
    std::vector<unsigned char> out(8192);
    for (int n = 0; n < 16 && info.nSerials < 32; ++n) {
        // Asking for no access is enough for these queries and does not need the administrator
        // rights that raw read and write access does.
        win::KernelHandle drive = OpenDevice(L"\\\\.\\PhysicalDrive%d", n, 0);
        if (!drive) continue;
        unsigned char query[12] = {};  // StorageDeviceProperty, PropertyStandardQuery
        // The buffer is reused, so text from the previous drive must not remain in it.
        std::fill(out.begin(), out.end(), 0);
        DWORD returned = 0;
        bool added = false;
        if (::DeviceIoControl(drive.Get(), kStorageQueryProperty, query, sizeof(query), out.data(),
                              static_cast<DWORD>(out.size()), &returned, nullptr)) {
            ULONG offset = 0;
            // An offset of zero means that the device reports no serial.
            std::memcpy(&offset, out.data() + 24, 4);  // SerialNumberOffset
            std::wstring serial =
                offset ? DecodeHexSerial(TextInBuffer(out.data(), out.size(), offset).c_str()) : std::wstring();
            if (IsCountedSerial(serial)) {
                AddSerial(info, serial);
                added = true;
            }
        }
        if (!added) {
            std::fill(out.begin(), out.end(), 0);
            if (::DeviceIoControl(drive.Get(), kStorageGetMediaSerialNumber, nullptr, 0, out.data(),
                                  static_cast<DWORD>(out.size()), &returned, nullptr)) {
                // The serial's bytes follow a 16-byte header in this reply.
                std::wstring serial = DecodeMediaSerial(TextInBuffer(out.data(), out.size(), 16).c_str());
                if (IsCountedSerial(serial)) AddSerial(info, serial);
            }
        }
    }
    return info.nSerials > before;
}

// The IDE21201.VXD driver exists only outside the NT family; current systems never
// take this path, and opening that name there finds nothing.
bool ReadSerialsVxd(CHardwareInfo& info) {
    HANDLE process = ::GetCurrentProcess();
    ::SetPriorityClass(process, REALTIME_PRIORITY_CLASS);
    win::KernelHandle driver(
        ::CreateFileW(L"\\\\.\\IDE21201.VXD", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    // Returned instead of the number of serials, so the retry loop in GetDiskSerial ends once the
    // driver has opened, even if it delivered none.
    bool opened = driver.Valid();
    if (opened) {
        // 12 leading bytes and eight sectors of 512 make 4108.
        std::vector<unsigned char> buffer(4108);
        DWORD returned = 0;
        ::DeviceIoControl(driver.Get(), 1, nullptr, 0, buffer.data(), 4, &returned, nullptr);
        driver.Reset();
        for (int i = 0; i < 8 && info.nSerials < 32; ++i) {
            // Two neighbouring drives share one of the first four bytes, and each has its own byte
            // from 4 on. Drive 5 needs bytes 2 and 9, and its sector starts at 12 + 2560 = 2572.
            if (buffer[4 + i] && buffer[i / 2]) {
                unsigned short words[10];
                IdentifySerialWords(buffer.data() + 12 + 512 * i, words);
                AddSerial(info, DecodeIdentifySerial(words));
            }
        }
    }
    ::SetPriorityClass(process, NORMAL_PRIORITY_CLASS);
    return opened;
}

bool GetDiskSerial(CHardwareInfo& info, wchar_t out[64]) {
    // Only the cursor is reset. A second call with the same info appends behind the old serials
    // and returns the first one again.
    info.nReadCursor = 0;
    OSVERSIONINFOW version = ReadOsVersion();
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        // Each method runs only when those before it added nothing. The last result is ignored
        // because the serial count is tested below.
        if (!ReadSerialsSmart(info) && !ReadSerialsScsiMiniport(info)) ReadSerialsStorageQuery(info);
    } else {
        for (int i = 0; i < 10 && !ReadSerialsVxd(info); ++i) {
        }
    }
    if (info.nReadCursor >= info.nSerials) return false;
    wcsncpy(out, info.serials[info.nReadCursor], 63);
    out[63] = L'\0';
    ++info.nReadCursor;
    return true;
}

bool IsPciAdapter(const IP_ADAPTER_INFO& adapter) {
    wchar_t name[128] = {};
    // The extra byte keeps the name terminated even if the field is completely filled.
    char narrow[sizeof(adapter.AdapterName) + 1] = {};
    std::memcpy(narrow, adapter.AdapterName, sizeof(adapter.AdapterName));
    ::MultiByteToWideChar(CP_ACP, 0, narrow, -1, name, 127);
    wchar_t path[512];
    std::swprintf(path, 512,
                  L"System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\%ls\\Connection",
                  name);
    win::RegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return false;
    BYTE data[1024] = {};
    // Registry text may lack its terminator; the reserved zero character at the end supplies one.
    DWORD size = sizeof(data) - sizeof(wchar_t);
    if (::RegQueryValueExW(key.Get(), L"PnpInstanceID", nullptr, nullptr, data, &size) != ERROR_SUCCESS) return false;
    const wchar_t* id = reinterpret_cast<const wchar_t*>(data);
    // An id beginning with "PCI\" passes in either case, while "USB\" or "ROOT\" does not.
    if (::_wcsnicmp(id, L"pci", 3) != 0 || wcslen(id) < 3) return false;
    // From Vista on the adapter type decides; before that MediaSubType must exist and hold 1.
    if (IsVistaOrLater()) return adapter.Type == MIB_IF_TYPE_ETHERNET;
    BYTE subType[1024] = {};
    size = sizeof(subType);
    if (::RegQueryValueExW(key.Get(), L"MediaSubType", nullptr, nullptr, subType, &size) != ERROR_SUCCESS) return false;
    DWORD first = 0;
    std::memcpy(&first, subType, sizeof(first));
    return first == 1;
}

bool GetMacAddress(wchar_t out[16]) {
    // Room for one adapter is tried first; on overflow the call puts the needed size into this
    // variable.
    ULONG size = sizeof(IP_ADAPTER_INFO);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
    DWORD result = win::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get()), &size);
    if (result == ERROR_BUFFER_OVERFLOW) {
        buffer.reset(new unsigned char[size]);
        result = win::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get()), &size);
    }
    if (result != ERROR_SUCCESS) return false;
    const IP_ADAPTER_INFO* first = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get());
    // Without a PCI adapter the first one in the list is used. The entries lie inside buffer, so
    // these pointers last only as long as it does.
    const IP_ADAPTER_INFO* chosen = first;
    for (const IP_ADAPTER_INFO* a = first; a; a = a->Next) {
        if (IsPciAdapter(*a)) {
            chosen = a;
            break;
        }
    }
    const BYTE* m = chosen->Address;
    std::swprintf(out, 16, L"%02X%02X%02X%02X%02X%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return true;
}

void GetMachineId(wchar_t buffer[128]) {
    std::memset(buffer, 0, 128 * sizeof(wchar_t));
    // The parentheses zero the structure, which matters because GetDiskSerial relies on nSerials
    // starting at 0.
    std::unique_ptr<CHardwareInfo> info(new CHardwareInfo());
    std::wstring id;
    wchar_t cpu[36] = {};
    if (GetCpuIdString(*info, cpu)) id += cpu;
    wchar_t disk[64] = {};
    if (GetDiskSerial(*info, disk)) id += disk;
    wchar_t mac[16] = {};
    if (GetMacAddress(mac)) id += mac;
    // At most 35 + 63 + 12 = 110 characters are joined, so nothing is cut here, and the memset
    // above has left the terminator.
    wcsncpy(buffer, id.c_str(), 127);
}

std::wstring FingerprintOfMachineId(const wchar_t* machineId) {
    std::string bytes;
    // The hash covers the ANSI bytes without the terminator. A null id leaves bytes empty, and the
    // digest is then that of empty input.
    WideToNarrow(machineId, bytes);
    std::array<unsigned char, 16> digest = Md5Digest(bytes.data(), bytes.size());
    return ToHexString(digest.data());
}

std::wstring GetMachineFingerprint() {
    wchar_t id[128];
    GetMachineId(id);
    return FingerprintOfMachineId(id);
}
