#include <gtest/gtest.h>
#include <windows.h>
#include <wininet.h>

#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "InProcessProfile.h"
#include "state/SysUtil.h"
#include "support/Process.h"

using namespace testing_support;

namespace {

// Upper-case digits and no braces. It is used with regex_match, which must cover the whole text,
// so extra characters at either end fail as well.
const std::wregex kGuidPattern(L"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

TEST(NewGuidString, FormatAndUniqueness) {
    // A set drops duplicates, so its final size equals the number of calls only if no text came
    // twice.
    std::set<std::wstring> seen;
    for (int i = 0; i < 200; ++i) {
        std::wstring g = NewGuidString();
        ASSERT_TRUE(std::regex_match(g, kGuidPattern)) << g;
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(NewGuidString, TwoThreadsAtOnceGetWellFormedDistinctTexts) {
    const int kEach = 2000;
    std::vector<std::wstring> a, b;
    // Each thread fills a vector of its own, so NewGuidString is the only thing they share.
    // Reserving ahead keeps reallocation out of the loops and the calls close together.
    a.reserve(kEach);
    b.reserve(kEach);
    std::thread t1([&] { for (int i = 0; i < kEach; ++i) a.push_back(NewGuidString()); });
    std::thread t2([&] { for (int i = 0; i < kEach; ++i) b.push_back(NewGuidString()); });
    t1.join();
    t2.join();
    std::set<std::wstring> all;
    // The texts are checked after both joins, on the main thread, so the vectors are read without
    // a lock and an ASSERT ends the test itself.
    for (const auto* v : {&a, &b})
        for (const std::wstring& g : *v) {
            ASSERT_TRUE(std::regex_match(g, kGuidPattern)) << g;
            all.insert(g);
        }
    EXPECT_EQ(all.size(), 2u * kEach);
}

TEST(GetTempFolder, IsTheSystemTempPathWithBackslash) {
    wchar_t expected[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, expected);
    std::wstring t = GetTempFolder();
    EXPECT_EQ(t, expected);
    // Must hold before back() is called, which is undefined on an empty string.
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), L'\\');
    EXPECT_EQ(GetTempFolder(), t);
}

// The download workers read these until the global module stops them at exit; a
// cache filled after the module was built must not be gone before that.
TEST(GetTempFolder, PathCachesOutliveStaticObjectsBuiltBeforeThem) {
    // Static objects are destroyed only when a process ends, so the order can be observed only in
    // a separate program, whose exit code carries the result.
    ChildProcess probe;
    ASSERT_TRUE(probe.Start(ProgramFolder() + L"exitorder.exe"));
    EXPECT_EQ(probe.Wait(30000), 0u);
}

TEST(FormatLocalTime, AgreesWithTheRuntimesLocalTime) {
    // The last value, the start of 2100 in UTC, no longer fits a signed 32-bit time. Expected
    // texts are computed in the machine's own time zone, so no zone is assumed; the mid-year value
    // brings in daylight saving time where the zone has it.
    const long long times[] = {0, 951782400 /* 2000-02-29 */, 1394014830, 1719792000 /* mid-year */, 4102444800LL};
    for (long long t : times) {
        __time64_t tt = t;
        // The result lies in a buffer that the runtime reuses. It is turned into text before
        // FormatLocalTime runs, which might overwrite it.
        std::tm* tm = _localtime64(&tt);
        ASSERT_NE(tm, nullptr);
        wchar_t expected[128] = {};
        std::wcsftime(expected, 128, L"%Y-%m-%d %H:%M:%S %j %a", tm);
        EXPECT_EQ(FormatLocalTime(L"%Y-%m-%d %H:%M:%S %j %a", t), expected) << t;
    }
}

TEST(FormatLocalTime, FailuresGiveEmptyText) {
    EXPECT_EQ(FormatLocalTime(L"%Y", 1LL << 62), L"");          // no such date
    EXPECT_EQ(FormatLocalTime(std::wstring(200, L'x').c_str(), 0), L"");  // does not fit 128 characters
    EXPECT_EQ(FormatLocalTime(nullptr, 0), L"");
    // Ten characters for the date, one space and eight for the time: the same kind of call
    // succeeds when the format and the time are usable.
    EXPECT_EQ(FormatLocalTime(L"%Y-%m-%d %H:%M:%S", 1394014830).size(), 19u);
}

TEST(AnsiConversion, NullEmptyAndRoundTrip) {
    std::string narrow = "kept";
    // Null and empty input differ. Null returns false and leaves the output as it was, which the
    // preset "kept" makes visible; empty text is a successful conversion that clears the output.
    EXPECT_FALSE(WideToNarrow(nullptr, narrow));
    EXPECT_EQ(narrow, "kept");
    std::wstring wide = L"kept";
    EXPECT_FALSE(NarrowToWide(nullptr, wide));
    EXPECT_EQ(wide, L"kept");

    EXPECT_TRUE(WideToNarrow(L"", narrow));
    EXPECT_EQ(narrow, "");
    EXPECT_TRUE(NarrowToWide("", wide));
    EXPECT_EQ(wide, L"");

    // ASCII characters are the same in the usual ANSI code pages, so this round trip does not
    // depend on the system's language.
    EXPECT_TRUE(WideToNarrow(L"IP: [192.168.0.1]", narrow));
    EXPECT_EQ(narrow, "IP: [192.168.0.1]");
    EXPECT_TRUE(NarrowToWide(narrow.c_str(), wide));
    EXPECT_EQ(wide, L"IP: [192.168.0.1]");
}

TEST(AnsiConversion, UnmappableCharactersDoNotGetLookalikes) {
    // No best-fit mapping: a character outside the code page becomes the default
    // character, never a similar-looking letter that changes meaning.
    std::string narrow;
    ASSERT_TRUE(WideToNarrow(L"\u2200", narrow));  // FOR ALL is in no common ANSI page
    EXPECT_EQ(narrow, "?");
}

class AutoRun : public CleanProfileTest {};

TEST_F(AutoRun, OnOffAndTwiceOff) {
    // Relies on the fixture to start without an autostart entry.
    EXPECT_FALSE(IsAutoRunEnabled());
    EXPECT_TRUE(SetAutoRun(true));
    EXPECT_TRUE(IsAutoRunEnabled());
    EXPECT_EQ(ReadRunValue(), L"\"" + ThisProgram() + L"\" /autorun");
    EXPECT_TRUE(SetAutoRun(false));
    EXPECT_FALSE(IsAutoRunEnabled());
    EXPECT_EQ(ReadRunValue(), L"<missing>");
    // With the entry already gone there is nothing to delete, and that is reported as false. A
    // caller that only wants it off must not take false to mean that it is still on.
    EXPECT_FALSE(SetAutoRun(false));
}

TEST_F(AutoRun, WritesSizeInBytesWithTerminator) {
    ASSERT_TRUE(SetAutoRun(true));
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // Passing no data buffer asks for the type and size alone.
    ASSERT_EQ(::RegQueryValueExW(key, L"QuoviOrvane", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    ::RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The registry counts bytes, not characters, and the terminating null belongs to a REG_SZ
    // value. For a command of n characters that is (n + 1) * 2 bytes on Windows.
    EXPECT_EQ(size, (ReadRunValue().size() + 1) * sizeof(wchar_t));
}

// Run by the next test from a copy of this program in a folder with spaces.
TEST(AutoRunChild, DISABLED_SwitchOn) { ASSERT_TRUE(SetAutoRun(true)); }

// SetAutoRun registers the path of the running program, so a path with spaces can only be tested
// by running a copy from such a folder. Without quotes, Windows could take the command to end at a
// space, for example at "C:\Program".
TEST_F(AutoRun, PathWithSpacesStaysQuoted) {
    std::wstring folder = L"C:\\Program Files\\Quovi Test Dir\\";
    RemoveTree(folder);
    // A folder that is still there from an earlier run is accepted, as the copy below overwrites
    // its file.
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    std::wstring copy = folder + L"unit tests copy.exe";
    ASSERT_TRUE(::CopyFileW(ThisProgram().c_str(), copy.c_str(), FALSE));
    {
        ChildProcess child;
        ASSERT_TRUE(child.Start(copy, ChildTestArguments(L"AutoRunChild.DISABLED_SwitchOn")));
        // The wait is also needed for the cleanup: the file of a running program cannot be
        // deleted.
        EXPECT_EQ(child.Wait(30000), 0u);
    }
    EXPECT_EQ(ReadRunValue(), L"\"" + copy + L"\" /autorun");
    EXPECT_EQ(AutoRunCommand(L"C:\\Program Files\\Q\\a b.exe"), L"\"C:\\Program Files\\Q\\a b.exe\" /autorun");
    RemoveTree(folder);
}

// The cache entries this test made, still present.
int CountCacheEntries(const std::wstring& prefix) {
    int count = 0;
    // One entry is a structure followed by its texts in the same block, so the buffer must be far
    // larger than the structure. An entry that did not fit in 64 KiB would end the enumeration
    // early.
    std::vector<unsigned char> buffer(64 * 1024);
    auto* entry = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data());
    DWORD size = static_cast<DWORD>(buffer.size());
    HANDLE h = ::FindFirstUrlCacheEntryW(nullptr, entry, &size);
    // No handle also covers a cache without entries, which counts as 0.
    if (!h) return 0;
    do {
        // rfind with position 0 can match only at the start, so this is a prefix test that does
        // not search the rest of a long address.
        if (entry->lpszSourceUrlName && std::wstring(entry->lpszSourceUrlName).rfind(prefix, 0) == 0) ++count;
        // The call overwrites size with the length of the entry it returned. Without the reset,
        // the next larger entry would seem not to fit.
        size = static_cast<DWORD>(buffer.size());
    } while (::FindNextUrlCacheEntryW(h, entry, &size));
    ::FindCloseUrlCache(h);
    return count;
}

// An entry takes three steps: the cache hands out a file name, the caller fills that file, and the
// commit ties it to the address. The file must be closed before the commit. A failed ASSERT leaves
// only this helper, so the caller notices a missing entry by counting.
void AddCacheEntry(const std::wstring& url) {
    wchar_t file[MAX_PATH] = {};
    ASSERT_TRUE(::CreateUrlCacheEntryW(url.c_str(), 0, L"html", file, 0)) << ::GetLastError();
    HANDLE h = ::CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(h, "<html></html>", 13, &written, nullptr);
    ::CloseHandle(h);
    FILETIME zero = {};
    ASSERT_TRUE(::CommitUrlCacheEntryW(url.c_str(), file, zero, zero, NORMAL_CACHE_ENTRY, nullptr, 0, nullptr, nullptr))
        << ::GetLastError();
}

// A registry value kept at the start of a test and put back at its end.
class SavedRegistryValue {
public:
    // Reads the key's default value, first its type and size and then its data. If the key or
    // value is missing, m_present stays false, and the destructor then removes whatever the test
    // has written.
    SavedRegistryValue(HKEY root, const wchar_t* path) : m_root(root), m_path(path) {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(m_root, m_path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
        DWORD size = 0;
        if (::RegQueryValueExW(key, nullptr, nullptr, &m_type, nullptr, &size) == ERROR_SUCCESS) {
            m_data.resize(size);
            m_present = ::RegQueryValueExW(key, nullptr, nullptr, &m_type, m_data.data(), &size) == ERROR_SUCCESS;
        }
        ::RegCloseKey(key);
    }
    // Puts back the old type and bytes unchanged, or deletes the value if there was none. A key
    // that Set had to create stays behind without its default value.
    ~SavedRegistryValue() {
        if (m_present)
            Set(m_type, m_data);
        else
            Set(REG_NONE, std::vector<BYTE>());
    }
    // A copy would restore the value a second time, possibly over a later change.
    SavedRegistryValue(const SavedRegistryValue&) = delete;
    SavedRegistryValue& operator=(const SavedRegistryValue&) = delete;
    // REG_NONE removes the value.
    bool Set(DWORD type, const std::vector<BYTE>& data) {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(m_root, m_path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return false;
        // A null name addresses the key's default value, which is where both App Paths and the
        // open command keep theirs.
        LONG r = type == REG_NONE ? ::RegDeleteValueW(key, nullptr)
                                  : ::RegSetValueExW(key, nullptr, 0, type, data.data(), static_cast<DWORD>(data.size()));
        ::RegCloseKey(key);
        // Removing a value that does not exist counts as success, because the wanted state is
        // reached.
        return r == ERROR_SUCCESS || (type == REG_NONE && r == ERROR_FILE_NOT_FOUND);
    }
    bool Set(DWORD type, const std::wstring& text) {
        const BYTE* p = reinterpret_cast<const BYTE*>(text.c_str());
        // The terminator is included in the bytes, as the registry expects for text types.
        return Set(type, std::vector<BYTE>(p, p + (text.size() + 1) * sizeof(wchar_t)));
    }

private:
    HKEY m_root;
    // Only the pointer is kept, and the destructor uses it again, so the text must outlive the
    // object. The string literals passed here do.
    const wchar_t* m_path;
    DWORD m_type = REG_NONE;
    std::vector<BYTE> m_data;
    bool m_present = false;
};

// Internet Explorer is started by the full path of its App Paths registration, never
// by a bare "iexplore" that the current folder or the PATH could answer; without a
// usable registration the address goes to the default browser.
TEST(OpenInInternetExplorer, UsesTheRegisteredPathOrTheDefaultBrowser) {
    const std::wstring root = GetTempFolder() + L"ietest-" + NewGuidString() + L"\\";
    const std::wstring planted = root + L"planted\\iexplore.exe";
    const std::wstring registered = root + L"Internet Explorer\\iexplore.exe";
    const std::wstring browser = root + L"browser\\browser.exe";
    const std::wstring recorder = ProgramFolder() + L"recorder.exe";
    for (const std::wstring& exe : {planted, registered, browser}) {
        ASSERT_TRUE(CreateFolderPath(exe.substr(0, exe.rfind(L'\\') + 1).c_str()));
        ASSERT_TRUE(::CopyFileW(recorder.c_str(), exe.c_str(), FALSE));
    }
    wchar_t current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    ASSERT_TRUE(::SetCurrentDirectoryW((root + L"planted").c_str()));
    ::SetEnvironmentVariableW(L"IETEST_ROOT", root.substr(0, root.size() - 1).c_str());
    {
        SavedRegistryValue appPath(HKEY_LOCAL_MACHINE,
                                   L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE");
        SavedRegistryValue http(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\http\\shell\\open\\command");
        ASSERT_TRUE(http.Set(REG_SZ, L"\"" + browser + L"\" \"%1\""));
        struct Case {
            const char* what;
            DWORD type;  // REG_NONE: no value
            std::wstring value;
            const std::wstring& started;
        } cases[] = {
            {"registered path", REG_SZ, registered, registered},
            {"in quotes", REG_SZ, L"\"" + registered + L"\"", registered},
            {"with a variable", REG_EXPAND_SZ, L"%IETEST_ROOT%\\Internet Explorer\\iexplore.exe", registered},
            {"no registration", REG_NONE, L"", browser},
            {"a bare name", REG_SZ, L"iexplore.exe", browser},
            {"a relative path", REG_SZ, L"planted\\iexplore.exe", browser},
            {"a file that is not there", REG_SZ, root + L"gone\\iexplore.exe", browser},
            {"a folder", REG_SZ, root + L"planted", browser},
        };
        int i = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            for (const std::wstring& exe : {planted, registered, browser}) ::DeleteFileW((exe + L".log").c_str());
            ASSERT_TRUE(appPath.Set(c.type, c.value));
            const std::wstring address = L"http://127.0.0.1:8731/ie?case=" + std::to_wstring(i++);
            OpenInInternetExplorer(address.c_str());
            // The recorder makes its log before it has written the address into it.
            const std::string wanted(address.begin(), address.end());
            EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(c.started + L".log").find(wanted) != std::string::npos; },
                                  15000));
            // Anything else would have been started by now: the call returns once it has.
            for (const std::wstring& exe : {planted, registered, browser}) {
                if (exe != c.started) { EXPECT_FALSE(FileExists(exe + L".log")) << testing::PrintToString(exe); }
            }
        }
    }
    ::SetEnvironmentVariableW(L"IETEST_ROOT", nullptr);
    ::SetCurrentDirectoryW(current);
    WaitUntil([&] { return RemoveTree(root); }, 5000);
}

TEST(ClearUrlCache, RemovesEntriesIncludingOnesLargerThanTheFirstBuffer) {
    // The .invalid domain is reserved and has no real sites, so ordinary browsing cannot add
    // entries under this prefix.
    const std::wstring prefix = L"http://cache.test.invalid/";
    AddCacheEntry(prefix + L"a.html");
    AddCacheEntry(prefix + L"b.html");
    // An address far longer than the 4096-byte first block.
    AddCacheEntry(prefix + std::wstring(3000, L'x') + L".html");
    // Confirms that the long entry was stored and can be enumerated. Otherwise a count of 0 after
    // clearing could mean that it had never been there.
    ASSERT_EQ(CountCacheEntries(prefix), 3);
    ClearUrlCache();
    EXPECT_EQ(CountCacheEntries(prefix), 0);
    ClearUrlCache();  // empty cache: returns at once
    EXPECT_EQ(CountCacheEntries(prefix), 0);
}

}  // namespace
