// The machine fingerprint: MD5 of processor signature, first disk serial and the
// preferred adapter's MAC.
#pragma once

#include <windows.h>
#include <iphlpapi.h>

#include <string>

// A zero-filled probe, one per machine-id composition.
struct CHardwareInfo {
    HANDLE hProcess;
    DWORD_PTR processAffinity;
    DWORD_PTR systemAffinity;
    DWORD_PTR currentBit;
    int nSerials;
    int nReadCursor;
    wchar_t serials[32][64];
};

std::wstring GetMachineFingerprint();
// The fingerprint of a given machine id.
std::wstring FingerprintOfMachineId(const wchar_t* machineId);
void GetMachineId(wchar_t buffer[128]);

bool GetCpuIdString(CHardwareInfo& info, wchar_t out[36]);
bool GetDiskSerial(CHardwareInfo& info, wchar_t out[64]);
bool GetMacAddress(wchar_t out[16]);
bool IsPciAdapter(const IP_ADAPTER_INFO& adapter);
bool IsVistaOrLater();

bool ReadSerialsSmart(CHardwareInfo& info);
bool ReadSerialsScsiMiniport(CHardwareInfo& info);
bool ReadSerialsStorageQuery(CHardwareInfo& info);
bool ReadSerialsVxd(CHardwareInfo& info);
