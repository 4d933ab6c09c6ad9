// A crash of the real exe: the stand-in control faults inside its events or in a
// thread of its own, as a browser's code running in the launcher's process would.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DumpFiles.h"
#include "E2E.h"
#include "StandInRegistration.h"
#include "driver/Driver.h"
#include "support/CleanProfileTest.h"
#include "support/Process.h"
#include "support/Profile.h"
#include "support/Site.h"

using namespace testing_support;
using namespace e2e;

namespace {

const DWORD kAccessViolation = 0xC0000005;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::vector<std::string> LogLinesWith(const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(ReadFileBytes(DataFolder() + L"Tarnlet.log")))
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

std::vector<std::wstring> FilesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::uint32_t U32(const std::string& b, size_t at) {
    if (at + 4 > b.size()) return 0;
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A minidump read by its published layout: the header ("MDMP", version, the number of
// streams, the directory's offset), then 12-byte entries of type, size and offset.
struct Minidump {
    bool valid = false;
    std::vector<std::uint32_t> streams;
    std::uint32_t exceptionThread = 0, exceptionCode = 0;
    std::map<std::uint32_t, std::uint32_t> stackBytes;  // per thread id, of the stack the file holds
};

Minidump ReadMinidump(const std::string& b) {
    Minidump d;
    if (b.size() < 32 || b.compare(0, 4, "MDMP") != 0) return d;
    const std::uint32_t count = U32(b, 8), directory = U32(b, 12);
    if (directory + static_cast<std::uint64_t>(count) * 12 > b.size()) return d;
    for (std::uint32_t i = 0; i < count; ++i) {
        const size_t entry = directory + i * 12;
        const std::uint32_t type = U32(b, entry), rva = U32(b, entry + 8);
        d.streams.push_back(type);
        // ExceptionStream: the thread id, 4 bytes of alignment, then the record's code.
        // ThreadListStream: the number of threads, then 48 bytes each: the id first,
        // the stack's size and offset 32 bytes in. (This Wine names the size of a
        // stack it left out, at offset 0.)
        if (type == 3) {
            const std::uint32_t threads = U32(b, rva);
            for (std::uint32_t t = 0; t < threads && rva + 4 + (t + 1) * 48ull <= b.size(); ++t) {
                const size_t at = rva + 4 + t * 48;
                const std::uint32_t bytes = U32(b, at + 32), offset = U32(b, at + 36);
                d.stackBytes[U32(b, at)] = offset != 0 && offset + static_cast<std::uint64_t>(bytes) <= b.size() ? bytes : 0;
            }
        }
        if (type == 6) {
            d.exceptionThread = U32(b, rva);
            d.exceptionCode = U32(b, rva + 8);
        }
    }
    d.valid = true;
    return d;
}

bool HasStream(const Minidump& d, std::uint32_t type) {
    return std::find(d.streams.begin(), d.streams.end(), type) != d.streams.end();
}

// The names of the dumps in a folder that are not among `before`.
std::vector<std::wstring> NewDumps(const std::wstring& folder, const std::vector<std::wstring>& before) {
    std::vector<std::wstring> fresh;
    for (const std::wstring& f : FilesIn(folder))
        if (f.size() > 4 && f.compare(f.size() - 4, 4, L".dmp") == 0 &&
            std::find(before.begin(), before.end(), f) == before.end())
            fresh.push_back(f);
    return fresh;
}

// The modules process pid has loaded. A module snapshot of another process fails
// (ERROR_BAD_LENGTH) or comes out empty when that process loads or unloads a DLL
// meanwhile, and is then taken again; a live process always has its exe. One that
// cannot be taken at all fails the test rather than reading as "nothing loaded".
std::vector<std::wstring> LoadedModules(DWORD pid) {
    std::vector<std::wstring> names;
    DWORD error = 0;
    for (int attempt = 0; attempt < 1000 && names.empty(); ++attempt) {
        HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
        if (snapshot == INVALID_HANDLE_VALUE) {
            error = ::GetLastError();
            if (error != ERROR_BAD_LENGTH) break;
            continue;
        }
        MODULEENTRY32W module = {};
        module.dwSize = sizeof(module);
        for (BOOL more = ::Module32FirstW(snapshot, &module); more; more = ::Module32NextW(snapshot, &module))
            names.push_back(module.szModule);
        ::CloseHandle(snapshot);
    }
    if (names.empty()) ADD_FAILURE() << "no module snapshot of process " << pid << ", error " << error;
    return names;
}

bool ModuleLoaded(DWORD pid, const wchar_t* name) {
    for (const std::wstring& module : LoadedModules(pid))
        if (::lstrcmpiW(module.c_str(), name) == 0) return true;
    return false;
}

class CrashDumps : public CleanProfileTest {
protected:
    // Starts the launcher on a login page and waits for the page to be in view.
    void StartToLogin(ChildProcess& launcher) {
        WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", SiteUrl(L"/page?title=login&entry=1"));
        ASSERT_TRUE(launcher.Start(LauncherPath()));
        ASSERT_TRUE(WaitUntil([&] {
            for (const driver::WindowInfo& w : driver::FindWindows(kClass, launcher.Pid()))
                if (w.visible && (w.exStyle & WS_EX_APPWINDOW) && FindStandInWindow(w.hwnd)) return true;
            return false;
        }, kLongTimeout));
    }
    // Runs the launcher on a page that faults in its events, to its end.
    void Crash() {
        PutSiteFile(L"crash.html",
                    "<html><head><title>crash</title></head><body><!-- standin-fault:event --></body></html>");
        WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", SiteUrl(L"/files/crash.html"));
        ChildProcess crashing;
        ASSERT_TRUE(crashing.Start(LauncherPath()));
        EXPECT_EQ(crashing.Wait(kLongTimeout), kAccessViolation);
    }
    // Starts the launcher to its login page and ends it, so that its log is whole.
    void StartAndEnd() {
        ChildProcess next;
        StartToLogin(next);
        EXPECT_EQ(StandInRegistration::EndLauncher(next, kLongTimeout), 0u);
    }
    StandInRegistration standIn;
};

// A fault in the browser's events on the UI thread, one in a thread of its own and
// one beside a thread with a deep stack: each leaves a normal dump with the thread
// details in Dumps\ of the local (not roaming) data folder (the newest three stay,
// each at most 16 MB), one log line naming it and the exception's exit code; the next
// start says once that the run before ended by a crash.
TEST_F(CrashDumps, FaultLeavesADumpALogLineAndANoteForTheNextStart) {
    const struct {
        const char* where;
        const char* directive;
        const char* journal;
        bool overLimit;  // with every stack the dump would pass 16 MB: only the faulting thread's is kept
    } cases[] = {
        {"in the page's events", "standin-fault:event", "faulting in the page's events", false},
        {"in a fetch thread", "standin-fault:thread", "faulting in a fetch thread", false},
        {"beside a thread with 20 MB of stack", "standin-fault:deep", "faulting in the page's events beside a deep stack",
         true},
    };
    const std::wstring dumps = LocalDataFolder() + L"Dumps\\";
    // Dumps of earlier crashes, oldest first, and a file that is not a dump.
    const std::wstring old[] = {L"Tarnlet-20200101-000000-000-11.dmp", L"Tarnlet-20200102-000000-000-12.dmp",
                                L"Tarnlet-20200103-000000-000-13.dmp", L"Tarnlet-20200104-000000-000-14.dmp"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        CleanProfile();
        MakeDataFolder();
        ASSERT_TRUE(CreateFolderTree(dumps));
        WORD day = 1;
        for (const std::wstring& name : old) {
            WriteFileBytes(dumps + name, SoundDump());
            ASSERT_TRUE(SetWriteTime(dumps + name, 2020, 1, day++));
        }
        WriteFileBytes(dumps + L"notes.txt", "not a dump");

        PutSiteFile(L"crash.html", std::string("<html><head><title>crash</title></head><body><!-- ") + c.directive +
                                       " --></body></html>");
        WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", SiteUrl(L"/files/crash.html"));
        ChildProcess crashing;
        ASSERT_TRUE(crashing.Start(LauncherPath()));
        EXPECT_EQ(crashing.Wait(kLongTimeout), kAccessViolation);
        EXPECT_TRUE(standIn.Has(c.journal));

        // The new dump and the two newest of before; the rest is left alone.
        std::vector<std::wstring> files = FilesIn(dumps);
        std::vector<std::wstring> fresh;
        for (const std::wstring& f : files)
            if (f.size() > 4 && f.compare(f.size() - 4, 4, L".dmp") == 0 &&
                std::find(std::begin(old), std::end(old), f) == std::end(old))
                fresh.push_back(f);
        ASSERT_EQ(fresh.size(), 1u) << ReadFileBytes(DataFolder() + L"Tarnlet.log");
        const std::wstring dump = fresh[0];
        // LastCrash.txt: the note the next start takes.
        std::vector<std::wstring> expected = {old[2], old[3], dump, L"notes.txt", L"LastCrash.txt"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files, expected);
        // Nothing of it in the roaming profile.
        EXPECT_FALSE(FolderExists(DataFolder() + L"Dumps"));

        const std::string bytes = ReadFileBytes(dumps + dump);
        EXPECT_LE(bytes.size(), 16u * 1024 * 1024);
        Minidump d = ReadMinidump(bytes);
        ASSERT_TRUE(d.valid);
        EXPECT_EQ(d.exceptionCode, kAccessViolation);
        EXPECT_TRUE(HasStream(d, 3));   // the threads' list with their stacks
        EXPECT_TRUE(HasStream(d, 4));   // the modules
        ASSERT_TRUE(d.stackBytes.count(d.exceptionThread));
        EXPECT_GT(d.stackBytes[d.exceptionThread], 0u);
        int otherStacks = 0;
        for (const auto& t : d.stackBytes) otherStacks += t.first != d.exceptionThread && t.second > 0;
        // Which other threads are alive at that moment (the log's writer, a download
        // worker, Wine's own), and whether one that is ending still has a stack to
        // copy, depends on what has idled out: at least one other's stack is there.
        if (c.overLimit)
            EXPECT_EQ(otherStacks, 0);
        else
            EXPECT_GE(otherStacks, 1);
        // (This Wine's dbghelp writes no ThreadInfoListStream, 17, for the thread details.)
        EXPECT_FALSE(HasStream(d, 9));  // no full memory

        // One line names the dump and the faulting thread.
        const std::string name(dump.begin(), dump.end());
        std::vector<std::string> crash = LogLinesWith("crash: exception 0xC0000005 at 0x");
        ASSERT_EQ(crash.size(), 1u);
        EXPECT_NE(crash[0].find(" in thread " + std::to_string(d.exceptionThread) + ", dump Dumps\\" + name),
                  std::string::npos)
            << crash[0];

        // The next start says so, once, and has not loaded dbghelp.
        const std::string note = "the previous run ended by a crash; its dump is Dumps\\" + name;
        for (int run = 0; run < 2; ++run) {
            ChildProcess next;
            StartToLogin(next);
            EXPECT_TRUE(WaitUntil([&] { return LogLinesWith(note).size() == 1; }, kLongTimeout));
            EXPECT_TRUE(ModuleLoaded(next.Pid(), L"standin.dll"));  // the snapshot sees the process's modules
            EXPECT_FALSE(ModuleLoaded(next.Pid(), L"dbghelp.dll"));
            EXPECT_EQ(StandInRegistration::EndLauncher(next, kLongTimeout), 0u);
        }
        EXPECT_EQ(LogLinesWith("start: normal run").size(), 3u);
        EXPECT_EQ(LogLinesWith(note).size(), 1u);
        EXPECT_EQ(LogLinesWith("the previous run ended").size(), 1u);
        EXPECT_FALSE(FileExists(dumps + L"LastCrash.txt"));
    }
}

// A fault early in the start (a test build's switch puts it there): while the module
// is built, before anything is logged; once the log has started but before the login
// window is made; and while the settings are read once it exists. The log's lines
// still wait in memory in the last two. The crash handler is already in place, so
// the run leaves its dump and the log line that names it, after the start line that
// waited, and ends with the exception's code.
TEST_F(CrashDumps, FaultEarlyInTheStartLeavesADumpAndItsLogLines) {
    const struct {
        const wchar_t* where;
        bool logStarted;
    } cases[] = {{L"module", false}, {L"login window", true}, {L"settings", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.where));
        CleanProfile();
        const std::wstring dumps = LocalDataFolder() + L"Dumps\\";
        MakeDataFolder();
        WriteIni(SettingsFile(), L"Common", L"GameLoginUrl", SiteUrl(L"/page?title=login&entry=1"));
        ::SetEnvironmentVariableW(L"TARNLET_TEST_FAULT", c.where);
        ChildProcess crashing;
        const bool started = crashing.Start(LauncherPath());
        ::SetEnvironmentVariableW(L"TARNLET_TEST_FAULT", nullptr);
        ASSERT_TRUE(started);
        EXPECT_EQ(crashing.Wait(kLongTimeout), kAccessViolation);
        EXPECT_TRUE(driver::FindWindows(kClass, crashing.Pid()).empty());

        const std::vector<std::wstring> fresh = NewDumps(dumps, {});
        ASSERT_EQ(fresh.size(), 1u) << ReadFileBytes(DataFolder() + L"Tarnlet.log");
        Minidump d = ReadMinidump(ReadFileBytes(dumps + fresh[0]));
        ASSERT_TRUE(d.valid);
        EXPECT_EQ(d.exceptionCode, kAccessViolation);
        ASSERT_TRUE(d.stackBytes.count(d.exceptionThread));
        EXPECT_GT(d.stackBytes[d.exceptionThread], 0u);
        const std::string name(fresh[0].begin(), fresh[0].end());
        const std::string log = ReadFileBytes(DataFolder() + L"Tarnlet.log");
        std::vector<std::string> crash = LogLinesWith("crash: exception 0xC0000005 at 0x");
        ASSERT_EQ(crash.size(), 1u) << log;
        EXPECT_NE(crash[0].find(" in thread " + std::to_string(d.exceptionThread) + ", dump Dumps\\" + name),
                  std::string::npos)
            << crash[0];
        // The run's start line, when it had one, and the crash last; before the start
        // nothing is logged.
        const std::vector<std::string> lines = Lines(log);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), crash[0]) << log;
        EXPECT_EQ(LogLinesWith(" start: normal run, version ").size(), c.logStarted ? 1u : 0u) << log;
        if (!c.logStarted) {
            EXPECT_EQ(lines.size(), 1u) << log;
        }
        // The next start says so.
        StartAndEnd();
        EXPECT_EQ(LogLinesWith("the previous run ended by a crash; its dump is Dumps\\" + name).size(), 1u);
    }
}

// A clock that once ran ahead left dumps named, and written, in 2099. The dump just
// written stays all the same, and the newest three by the order of writing stay:
// the dumps of today push out those of the wrong clock, not each other.
TEST_F(CrashDumps, DumpsFromAClockThatRanAheadGiveWayToNewOnes) {
    CleanProfile();
    MakeDataFolder();
    const std::wstring dumps = LocalDataFolder() + L"Dumps\\";
    ASSERT_TRUE(CreateFolderTree(dumps));
    std::vector<std::wstring> ahead = {L"Tarnlet-20990101-000000-000-21.dmp", L"Tarnlet-20990102-000000-000-22.dmp",
                                       L"Tarnlet-20990103-000000-000-23.dmp"};
    WORD day = 1;
    for (const std::wstring& name : ahead) {
        WriteFileBytes(dumps + name, SoundDump());
        ASSERT_TRUE(SetWriteTime(dumps + name, 2099, 1, day++));
    }
    auto aheadLeft = [&] {
        size_t n = 0;
        for (const std::wstring& f : FilesIn(dumps)) n += std::find(ahead.begin(), ahead.end(), f) != ahead.end();
        return n;
    };

    Crash();
    std::vector<std::wstring> first = NewDumps(dumps, ahead);
    ASSERT_EQ(first.size(), 1u) << ReadFileBytes(DataFolder() + L"Tarnlet.log");
    EXPECT_TRUE(ReadMinidump(ReadFileBytes(dumps + first[0])).valid);
    EXPECT_EQ(aheadLeft(), 2u);
    ASSERT_EQ(LogLinesWith("dump Dumps\\" + Narrow(first[0])).size(), 1u);

    Crash();
    std::vector<std::wstring> both = NewDumps(dumps, ahead);
    ASSERT_EQ(both.size(), 2u) << ReadFileBytes(DataFolder() + L"Tarnlet.log");
    EXPECT_NE(std::find(both.begin(), both.end(), first[0]), both.end());
    EXPECT_EQ(aheadLeft(), 1u);
}

// A folder where the note for the next start belongs: the start that finds it
// leaves nothing of its own behind (no LastCrash.txt.<pid>).
TEST_F(CrashDumps, AFolderInTheNotesPlaceLeavesNothingBehind) {
    CleanProfile();
    MakeDataFolder();
    const std::wstring dumps = LocalDataFolder() + L"Dumps\\";
    ASSERT_TRUE(CreateFolderTree(dumps + L"LastCrash.txt"));
    WriteFileBytes(dumps + L"LastCrash.txt\\inside.txt", "Tarnlet-20200101-000000-000-11.dmp");
    StartAndEnd();
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((dumps + L"*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    EXPECT_EQ(names, std::vector<std::wstring>{L"LastCrash.txt"});
    EXPECT_EQ(ReadFileBytes(dumps + L"LastCrash.txt\\inside.txt"), "Tarnlet-20200101-000000-000-11.dmp");
    EXPECT_EQ(LogLinesWith("the previous run ended").size(), 0u);
}

// A note's new file that cannot be opened (another program holds it), left with an
// old dump's name in it: the crash leaves no note then, and the next start does not
// name the old dump as the last crash's.
TEST_F(CrashDumps, AStaleNoteThatCannotBeOpenedNamesNoOldDump) {
    CleanProfile();
    MakeDataFolder();
    const std::wstring dumps = LocalDataFolder() + L"Dumps\\";
    ASSERT_TRUE(CreateFolderTree(dumps));
    const std::wstring oldDump = L"Tarnlet-20200101-000000-000-11.dmp";
    WriteFileBytes(dumps + oldDump, SoundDump());
    WriteFileBytes(dumps + L"LastCrash.txt.new", Narrow(oldDump));
    {
        HANDLE held = ::CreateFileW((dumps + L"LastCrash.txt.new").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        // Held so: nobody can open it for writing.
        HANDLE writer = ::CreateFileW((dumps + L"LastCrash.txt.new").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
        Crash();
        ::CloseHandle(held);
    }
    std::vector<std::wstring> fresh = NewDumps(dumps, {oldDump});
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(LogLinesWith("dump Dumps\\" + Narrow(fresh[0])).size(), 1u);
    StartAndEnd();
    EXPECT_EQ(LogLinesWith("shut-down").size(), 1u);
    EXPECT_EQ(LogLinesWith("its dump is Dumps\\" + Narrow(oldDump)).size(), 0u)
        << ReadFileBytes(DataFolder() + L"Tarnlet.log");
}

// Earlier versions kept their dumps in the roaming profile's data folder: the next
// start moves them, and the note for it, to the local folder, says so, and leaves
// only what is not theirs; a roaming folder with nothing else goes.
TEST_F(CrashDumps, DumpsOfEarlierVersionsLeaveTheRoamingProfile) {
    const std::wstring roaming = DataFolder() + L"Dumps\\", local = LocalDataFolder() + L"Dumps\\";
    const std::vector<std::wstring> earlier = {L"Tarnlet-20200101-000000-000-11.dmp",
                                               L"Tarnlet-20200102-000000-000-12.dmp"};
    for (bool otherFile : {true, false}) {
        SCOPED_TRACE(otherFile ? "with a file of another's" : "dumps only");
        CleanProfile();
        MakeDataFolder();
        ASSERT_TRUE(CreateFolderTree(roaming));
        for (const std::wstring& name : earlier) WriteFileBytes(roaming + name, SoundDump());
        WriteFileBytes(roaming + L"LastCrash.txt", Narrow(earlier[1]));
        if (otherFile) WriteFileBytes(roaming + L"notes.txt", "not a dump");

        StartAndEnd();
        EXPECT_EQ(FilesIn(local), earlier);
        EXPECT_EQ(ReadFileBytes(local + earlier[0]), SoundDump());
        if (otherFile)
            EXPECT_EQ(FilesIn(roaming), std::vector<std::wstring>{L"notes.txt"});
        else
            EXPECT_FALSE(FolderExists(roaming));
        EXPECT_EQ(LogLinesWith("crash dumps: 2 moved from the roaming profile to the local data folder, 0 deleted there")
                      .size(),
                  1u);
        EXPECT_EQ(LogLinesWith("the previous run ended by a crash; its dump is Dumps\\" + Narrow(earlier[1])).size(), 1u);
        // Once moved, nothing more to say.
        StartAndEnd();
        EXPECT_EQ(LogLinesWith("crash dumps: ").size(), 1u);
        EXPECT_EQ(LogLinesWith("the previous run ended").size(), 1u);
    }
}

// Dumps an earlier full disk left behind, empty or cut short, and written last: they
// are no dumps to keep and do not count among the three, so the good ones before
// them stay, and they go.
TEST_F(CrashDumps, BrokenDumpsOfBeforeDoNotPushOutGoodOnes) {
    CleanProfile();
    MakeDataFolder();
    const std::wstring dumps = LocalDataFolder() + L"Dumps\\";
    ASSERT_TRUE(CreateFolderTree(dumps));
    const std::vector<std::wstring> good = {L"Tarnlet-20200101-000000-000-11.dmp",
                                            L"Tarnlet-20200102-000000-000-12.dmp"};
    const std::wstring empty = L"Tarnlet-20200103-000000-000-13.dmp", cut = L"Tarnlet-20200104-000000-000-14.dmp";
    WORD day = 1;
    for (const std::wstring& name : good) {
        WriteFileBytes(dumps + name, SoundDump());
        ASSERT_TRUE(SetWriteTime(dumps + name, 2020, 1, day++));
    }
    WriteFileBytes(dumps + empty, "");
    ASSERT_TRUE(SetWriteTime(dumps + empty, 2020, 1, day++));
    WriteFileBytes(dumps + cut, SoundDump(4000).substr(0, 2000));
    ASSERT_TRUE(SetWriteTime(dumps + cut, 2020, 1, day++));

    Crash();
    std::vector<std::wstring> fresh = NewDumps(dumps, {good[0], good[1], empty, cut});
    ASSERT_EQ(fresh.size(), 1u) << ReadFileBytes(DataFolder() + L"Tarnlet.log");
    std::vector<std::wstring> expected = {good[0], good[1], fresh[0], L"LastCrash.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(dumps), expected);
}

}  // namespace
