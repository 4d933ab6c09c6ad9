/*
 * Checks that EnsureBrowserEmulation writes a per-user registry value named after the running
 * executable when there is none, and keeps one that exists. The parent test sets up the value,
 * runs a renamed copy of this program limited to the child test, then reads back what that process
 * left.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "browser/BrowserEmulation.h"
#include "support/Process.h"
#include "support/Profile.h"

using namespace testing_support;

namespace {

const wchar_t kKey[] = L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
const wchar_t kProbeName[] = L"emulation probe.exe";

// The value for an executable name: -1 when there is none.
long long ReadValue(const wchar_t* name) {
    DWORD value = 0, size = sizeof(value), type = 0;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return -1;
    LONG r = ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    ::RegCloseKey(key);
    // A value of another type counts as missing; the wider return type keeps -1 distinct from
    // DWORD 0xFFFFFFFF.
    return r == ERROR_SUCCESS && type == REG_DWORD ? static_cast<long long>(value) : -1;
}

void WriteValue(const wchar_t* name, DWORD value) {
    HKEY key = nullptr;
    // Creates the key if missing; a failure leaves only this helper, and the calling test
    // continues.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    ::RegCloseKey(key);
}

void DeleteValue(const wchar_t* name) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    ::RegDeleteValueW(key, name);
    ::RegCloseKey(key);
}

// Run by the next test from a copy of this program with another name.
TEST(BrowserEmulationChild, DISABLED_Ensure) { EXPECT_TRUE(EnsureBrowserEmulation()); }

TEST(BrowserEmulation, WrittenWhenMissingAndAnExistingValueKept) {
    const std::wstring copy = ProgramFolder() + kProbeName;
    // FALSE lets the copy replace one left by an interrupted run.
    ASSERT_TRUE(::CopyFileW(ThisProgram().c_str(), copy.c_str(), FALSE));
    auto runProbe = [&] {
        ChildProcess child;
        ASSERT_TRUE(child.Start(copy, ChildTestArguments(L"BrowserEmulationChild.*")));
        EXPECT_EQ(child.Wait(30000), 0u);
    };
    // A leftover value would be kept and hide a missing write.
    DeleteValue(kProbeName);
    runProbe();
    EXPECT_EQ(ReadValue(kProbeName), 11001);

    // Differs from 11001, so an overwrite would show.
    WriteValue(kProbeName, 8000);
    runProbe();
    EXPECT_EQ(ReadValue(kProbeName), 8000);

    DeleteValue(kProbeName);
    ::DeleteFileW(copy.c_str());
}

}  // namespace
