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

// One reading a trip over the last trips of a part. Under this Wine each thread keeps
// about 1 MB of its stack resident, and the download workers and Wine's own helpers
// come and go with the requests; so the part's figure is the smallest reading among
// those with the fewest threads, which a thread alive at one moment cannot raise.
struct Reading {
    long threads = -1, kb = -1;
    void Take(unsigned long pid) {
        const long t = ThreadCount(pid), k = ResidentKb(pid);
        if (t < 0 || k < 0) return;
        if (threads < 0 || t < threads || (t == threads && k < kb)) {
            threads = t;
            kb = k;
        }
    }
};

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

const int kReadTrips = 20;

struct Growth {
    Reading before, after;
    long Kb() const { return after.kb - before.kb; }
};

// The first window of `program` once shown; runs the warm-up trips, then kTrips more,
// and reads the resident memory after each part. Ends the program.
::testing::AssertionResult MeasureTrips(ChildProcess& program, const std::wstring& path, const wchar_t* className,
                                        const std::string& exe, Growth& growth) {
    if (!program.Start(path)) return ::testing::AssertionFailure() << "could not start " << exe;
    driver::WindowInfo first;
    if (!WaitUntil([&] {
            auto all = driver::FindWindows(className, program.Pid());
            return all.size() == 1 && all[0].visible && (first = all[0], true);
        }, kTimeout))
        return ::testing::AssertionFailure() << exe << " showed no window";
    unsigned long unixPid = LinuxPid(exe);
    if (!unixPid) return ::testing::AssertionFailure() << "no Linux process for " << exe;
    for (int i = 0; i < kWarmUpTrips + kTrips; ++i) {
        if (!Trip(first.hwnd, className, program.Pid()))
            return ::testing::AssertionFailure() << exe << ": trip " << i << " did not come back";
        if (i >= kWarmUpTrips - kReadTrips && i < kWarmUpTrips) growth.before.Take(unixPid);
        if (i >= kWarmUpTrips + kTrips - kReadTrips) growth.after.Take(unixPid);
    }
    // On a loaded machine the last trips can all fall within a worker's idle time, so
    // none of their readings is without it. An idle worker ends by itself: wait for the
    // count to come down to the first part's, and read once more. One that never
    // ends stays in the figure and fails the thread check.
    if (growth.after.threads > growth.before.threads &&
        WaitUntil([&] {
            const long t = ThreadCount(unixPid);
            return t >= 0 && t <= growth.before.threads;
        }, kTimeout))
        growth.after.Take(unixPid);
    driver::Post(first.hwnd, WM_CLOSE);
    program.Wait(kTimeout);
    program.Kill();
    if (growth.before.kb < 0 || growth.after.kb < 0)
        return ::testing::AssertionFailure() << "no smaps_rollup or status for " << exe;
    return ::testing::AssertionSuccess();
}

class TripMemory : public LauncherFixture {};

TEST_F(TripMemory, FourHundredGameTripsLeaveResidentMemoryFlat) {
    MakeDataFolder();
    Growth floor, ours;
    ChildProcess bare;
    ASSERT_TRUE(MeasureTrips(bare, ProgramFolder() + L"floor.exe", L"BenchFloor", "floor.exe", floor));
    ASSERT_TRUE(MeasureTrips(launcher, LauncherPath(), kClass, "quovitarnlet.exe", ours));
    std::printf("resident memory over %d trips: launcher %ld kB (%ld threads) to %ld kB (%ld threads), "
                "bare windows %ld to %ld kB\n",
                kTrips, ours.before.kb, ours.before.threads, ours.after.kb, ours.after.threads, floor.before.kb,
                floor.after.kb);
    // Threads that stay are a leak of their own, and would hide in the figure below.
    EXPECT_LE(ours.after.threads, ours.before.threads);
    // What the bare program grows by is Wine's, and not held against the launcher.
    long wine = floor.Kb() > 0 ? floor.Kb() : 0;
    EXPECT_LE(ours.Kb() - wine, kFlatKb) << "the launcher grew by " << ours.Kb() << " kB, the bare windows by "
                                         << floor.Kb() << " kB";
}

}  // namespace
