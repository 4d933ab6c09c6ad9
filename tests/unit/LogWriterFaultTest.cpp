// A log writer whose thread throws (here every allocation off the test's thread
// fails, as when memory runs out) ends without taking the process with it; its
// lines count as left out, and the next line starts a writer that says so.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "state/Log.h"
#include "support/Profile.h"

namespace {

// While set, only this thread may allocate: the others' allocations throw.
std::atomic<DWORD> g_onlyAllocatingThread{0};

}  // namespace

void* operator new(std::size_t size) {
    const DWORD only = g_onlyAllocatingThread.load(std::memory_order_relaxed);
    if (only != 0 && ::GetCurrentThreadId() != only) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(LogWriterFault, AThrowingWriterEndsAndTheNextLineSaysWhatWasLost) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"logfaulttest\\";
    testing_support::RemoveTree(folder);
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring path = folder + L"Tarnlet.log";
    {
        CLogFile log(path);
        g_onlyAllocatingThread = ::GetCurrentThreadId();
        log.Write(L"lost one");
        log.Write(L"lost two");
        // The writer's batch fails; what it held is given up, so the wait ends.
        EXPECT_TRUE(log.Flush(10000));
        g_onlyAllocatingThread = 0;
        log.Write(L"after");
        EXPECT_TRUE(log.Flush(10000));
        EXPECT_TRUE(log.Close(10000));
    }
    const std::string bytes = testing_support::ReadFileBytes(path);
    EXPECT_EQ(bytes.find("lost"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find(" lines left out\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("after\r\n"), std::string::npos) << bytes;
    testing_support::RemoveTree(folder);
}

}  // namespace
