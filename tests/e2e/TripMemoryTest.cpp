// Many trips to the game window and back leave the launcher's resident memory where
// the first few trips left it. Wine's own WebBrowser control hosts the pages: the
// stand-in keeps the memory of every object it made (to catch a call through a
// stale pointer) and every journal line, and grows by itself. A bare program making
// and destroying the same kind of window as often is measured in the same run, for
// what Wine keeps.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "LauncherFixture.h"
#include "driver/Driver.h"
#include "support/Process.h"
#include "support/Profile.h"

using namespace testing_support;
using namespace e2e;

namespace {

const int kWarmUpTrips = 40;  // the first windows' surfaces, caches and fonts
const int kTrips = 400;
const long kFlatKb = 1024;

// The whole of a file that does not know its size (the files under /proc).
std::string ReadAll(const std::wstring& path) {
    std::string all;
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return all;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got > 0) all.append(buffer, got);
    ::CloseHandle(h);
    return all;
}

std::string EnvironmentEntry(const std::string& block, const std::string& name) {
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find('\0', start);
        if (end == std::string::npos) end = block.size();
        if (block.compare(start, name.size() + 1, name + "=") == 0) return block.substr(start + name.size() + 1, end - start - name.size() - 1);
        start = end + 1;
    }
    return std::string();
}

// The Linux process behind a Wine process of this prefix whose command line names
// `exe`; 0 when there is none or more than one.
unsigned long LinuxPid(const std::string& exe) {
    const std::string prefix = EnvironmentEntry(ReadAll(L"Z:\\proc\\self\\environ"), "WINEPREFIX");
    if (prefix.empty()) return 0;
    unsigned long found = 0;
    int matches = 0;
    WIN32_FIND_DATAW d = {};
    HANDLE f = ::FindFirstFileW(L"Z:\\proc\\*", &d);
    if (f == INVALID_HANDLE_VALUE) return 0;
    do {
        wchar_t* end = nullptr;
        unsigned long pid = std::wcstoul(d.cFileName, &end, 10);
        if (!pid || *end) continue;
        const std::wstring dir = L"Z:\\proc\\" + std::wstring(d.cFileName) + L"\\";
        std::string command = ReadAll(dir + L"cmdline");
        for (char& c : command) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (command.find(exe) == std::string::npos) continue;
        if (EnvironmentEntry(ReadAll(dir + L"environ"), "WINEPREFIX") != prefix) continue;
        found = pid;
        ++matches;
    } while (::FindNextFileW(f, &d));
    ::FindClose(f);
    return matches == 1 ? found : 0;
}

// Resident memory (kB): every page counted whole, read from smaps_rollup (exact,
// where /proc/PID/status's VmRSS is a per-thread estimate).
long ResidentKb(unsigned long pid) {
    const std::string rollup = ReadAll(L"Z:\\proc\\" + std::to_wstring(pid) + L"\\smaps_rollup");
    size_t at = rollup.find("\nRss:");
    if (at == std::string::npos) return -1;
    return std::strtol(rollup.c_str() + at + 5, nullptr, 10);
}

long ThreadCount(unsigned long pid) {
    const std::string status = ReadAll(L"Z:\\proc\\" + std::to_wstring(pid) + L"\\status");
    size_t at = status.find("\nThreads:");
    if (at == std::string::npos) return -1;
    return std::strtol(status.c_str() + at + 9, nullptr, 10);
}

// The names of a process's threads, for a failure's message.
std::string ThreadNames(unsigned long pid) {
    std::string names;
    const std::wstring task = L"Z:\\proc\\" + std::to_wstring(pid) + L"\\task\\";
    WIN32_FIND_DATAW d = {};
    HANDLE f = ::FindFirstFileW((task + L"*").c_str(), &d);
    if (f == INVALID_HANDLE_VALUE) return names;
    do {
        if (d.cFileName[0] == L'.') continue;
        std::string name = ReadAll(task + d.cFileName + L"\\comm");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        names += (names.empty() ? "" : ", ") + name;
    } while (::FindNextFileW(f, &d));
    ::FindClose(f);
    return names;
}

struct Reading {
    long threads = -1, kb = -1;
};

// Each part is read with the program at rest. Under this Wine each thread keeps
// about 1 MB resident, and the threads that idle out (the log's writer, the download
// workers, Wine's pool) come and go with the work, later on a loaded machine; and a
// thread that ends leaves its stack mapped until the next one ends, so a reading
// taken before any thread has ended lacks a stack that every later one has. At rest
// only the threads that never end are left (`atRest` of them) and the last one to
// end has left its stack: the same state after the warm-up and after the trips.
::testing::AssertionResult ReadAtRest(unsigned long pid, long atRest, Reading& reading) {
    const bool rested = WaitUntil([&] {
        const long t = ThreadCount(pid);
        return t >= 0 && t <= atRest;
    }, kTimeout);
    reading.threads = ThreadCount(pid);
    reading.kb = ResidentKb(pid);
    if (!rested)
        return ::testing::AssertionFailure() << reading.threads << " threads stayed (" << ThreadNames(pid)
                                             << "), " << atRest << " at rest";
    if (reading.threads < 0 || reading.kb < 0) return ::testing::AssertionFailure() << "no smaps_rollup or status";
    return ::testing::AssertionSuccess();
}

// A trip: the enter-game message to the first window, a second window of the
// program shown with the first hidden, that one closed, the first shown again.
bool Trip(HWND first, const wchar_t* className, DWORD pid) {
    driver::Post(first, WM_ENTERGAME);
    HWND second = nullptr;
    if (!WaitUntil([&] {
            for (const driver::WindowInfo& w : driver::FindWindows(className, pid))
                if (w.hwnd != first && w.visible) second = w.hwnd;
            return second && !::IsWindowVisible(first);
        }, kTimeout))
        return false;
    driver::Post(second, WM_CLOSE);
    return WaitUntil([&] { return !::IsWindow(second) && ::IsWindowVisible(first); }, kTimeout);
}

struct Growth {
    Reading before, after;
    long Kb() const { return after.kb - before.kb; }
};

// The first window of `program` once shown; runs the warm-up trips, then kTrips more,
// and reads the resident memory after each part, at rest. Ends the program.
::testing::AssertionResult MeasureTrips(ChildProcess& program, const std::wstring& path, const wchar_t* className,
                                        const std::string& exe, long atRest, Growth& growth) {
    if (!program.Start(path)) return ::testing::AssertionFailure() << "could not start " << exe;
    driver::WindowInfo first;
    if (!WaitUntil([&] {
            auto all = driver::FindWindows(className, program.Pid());
            return all.size() == 1 && all[0].visible && (first = all[0], true);
        }, kTimeout))
        return ::testing::AssertionFailure() << exe << " showed no window";
    unsigned long unixPid = LinuxPid(exe);
    if (!unixPid) return ::testing::AssertionFailure() << "no Linux process for " << exe;
    ::testing::AssertionResult read = ::testing::AssertionSuccess();
    for (int i = 0; i < kWarmUpTrips + kTrips && read; ++i) {
        if (!Trip(first.hwnd, className, program.Pid()))
            return ::testing::AssertionFailure() << exe << ": trip " << i << " did not come back";
        if (i == kWarmUpTrips - 1) read = ReadAtRest(unixPid, atRest, growth.before) << " after the warm-up";
    }
    if (read) read = ReadAtRest(unixPid, atRest, growth.after) << " after the trips";
    driver::Post(first.hwnd, WM_CLOSE);
    program.Wait(kTimeout);
    program.Kill();
    if (!read) return ::testing::AssertionFailure() << exe << ": " << read.message();
    return ::testing::AssertionSuccess();
}

class TripMemory : public LauncherFixture {};

TEST_F(TripMemory, FourHundredGameTripsLeaveResidentMemoryFlat) {
    MakeDataFolder();
    Growth floor, ours;
    ChildProcess bare;
    // At rest the floor has its one thread; the launcher its UI thread and WinINet's
    // connection collector, which lives as long as WinINet. Threads that stay beyond
    // those are a leak of their own, and would hide in the figure below: the part's
    // reading then fails.
    ASSERT_TRUE(MeasureTrips(bare, ProgramFolder() + L"floor.exe", L"BenchFloor", "floor.exe", 1, floor));
    ASSERT_TRUE(MeasureTrips(launcher, LauncherPath(), kClass, "quovitarnlet.exe", 2, ours));
    std::printf("resident memory over %d trips: launcher %ld kB (%ld threads) to %ld kB (%ld threads), "
                "bare windows %ld to %ld kB\n",
                kTrips, ours.before.kb, ours.before.threads, ours.after.kb, ours.after.threads, floor.before.kb,
                floor.after.kb);
    // What the bare program grows by is Wine's, and not held against the launcher.
    long wine = floor.Kb() > 0 ? floor.Kb() : 0;
    EXPECT_LE(ours.Kb() - wine, kFlatKb) << "the launcher grew by " << ours.Kb() << " kB, the bare windows by "
                                         << floor.Kb() << " kB";
}

}  // namespace
