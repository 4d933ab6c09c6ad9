// The crash handler in processes of their own: a C++ exception that nothing catches
// and a stack overflow, each in a thread of the child.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "InProcessProfile.h"
#include "app/CrashHandler.h"
#include "support/Process.h"
#include "support/Profile.h"

using namespace testing_support;

namespace {

// Deeper than any stack: each frame keeps its 4 KB (the way out is never taken).
int Recurse(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return frame[0];
    return Recurse(depth + 1) + frame[0];
}

// Run by the test below, each in a process of its own.
TEST(CrashHandlerChild, DISABLED_UncaughtCppException) {
    InstallCrashHandler();
    std::thread([] { throw std::runtime_error("nothing catches this"); }).join();
}

TEST(CrashHandlerChild, DISABLED_StackOverflow) {
    InstallCrashHandler();
    std::thread([] { std::printf("%d\n", Recurse(0)); }).join();
}

class CrashHandler : public InProcessProfileTest {};

TEST_F(CrashHandler, DumpsWhatTheLauncherItselfDidNotCatch) {
    const std::wstring self = ThisProgram();
    const struct {
        const wchar_t* test;
        DWORD code;  // the process's exit code
        const char* logged;
    } cases[] = {
        // Raised by the handler for std::terminate.
        {L"UncaughtCppException", 0xE0545231, "crash: exception 0xE0545231 at 0x"},
        {L"StackOverflow", EXCEPTION_STACK_OVERFLOW, "crash: exception 0xC00000FD at 0x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        CleanProfile();
        CreateFolderPath(GetDataFolder().c_str());
        ChildProcess child;
        ASSERT_TRUE(child.Start(self, ChildTestArguments(std::wstring(L"CrashHandlerChild.DISABLED_") + c.test)));
        EXPECT_EQ(child.Wait(30000), c.code);

        std::vector<std::wstring> dumps;
        WIN32_FIND_DATAW found;
        HANDLE search = ::FindFirstFileW((LocalDataFolder() + L"Dumps\\Tarnlet-*.dmp").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do dumps.push_back(found.cFileName);
            while (::FindNextFileW(search, &found));
            ::FindClose(search);
        }
        ASSERT_EQ(dumps.size(), 1u);
        const std::string dump = ReadFileBytes(LocalDataFolder() + L"Dumps\\" + dumps[0]);
        EXPECT_EQ(dump.compare(0, 4, "MDMP"), 0);
        const std::string log = ReadFileBytes(DataFolder() + L"Tarnlet.log");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find("dump Dumps\\" + std::string(dumps[0].begin(), dumps[0].end())), std::string::npos) << log;
    }
}

}  // namespace
