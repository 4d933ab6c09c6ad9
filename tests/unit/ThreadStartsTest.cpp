// The end-of-run wait of the test programs: it must see a thread that has not
// started, and let it go once it has.
#include <gtest/gtest.h>
#include <windows.h>

#include "support/ThreadStarts.h"

using testing_support::ThreadsNotYetStarted;
using testing_support::WaitUntilEveryThreadHasStarted;

namespace {

DWORD WINAPI SetAndReturn(void* ran) {
    ::SetEvent(static_cast<HANDLE>(ran));
    return 0;
}

}  // namespace

TEST(ThreadStarts, ASuspendedThreadIsWaitedForUntilItRuns) {
    ASSERT_TRUE(WaitUntilEveryThreadHasStarted(5000));
    ASSERT_EQ(ThreadsNotYetStarted(), 0);

    HANDLE ran = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(ran, nullptr);
    HANDLE thread = ::CreateThread(nullptr, 0, SetAndReturn, ran, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(ThreadsNotYetStarted(), 1);
    const DWORD before = ::GetTickCount();
    EXPECT_FALSE(WaitUntilEveryThreadHasStarted(50));
    EXPECT_GE(::GetTickCount() - before, 50u);

    ::ResumeThread(thread);
    EXPECT_EQ(::WaitForSingleObject(ran, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(WaitUntilEveryThreadHasStarted(10000));
    EXPECT_EQ(::WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ThreadsNotYetStarted(), 0);
    ::CloseHandle(thread);
    ::CloseHandle(ran);
}
