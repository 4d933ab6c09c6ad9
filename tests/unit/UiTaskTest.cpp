// Tasks posted to the UI thread: they run there, in order, from any thread; once the
// window is gone they are freed without running.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <thread>
#include <vector>

#include "Pump.h"
#include "win/UiTask.h"

namespace {

// Counts its own destruction: a task that is freed lets it go.
struct Witness {
    explicit Witness(volatile LONG* gone) : m_gone(gone) {}
    ~Witness() { ::InterlockedIncrement(m_gone); }
    volatile LONG* m_gone;
};

class UiTask : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(win::uitask::Initialize()); }
    void TearDown() override { win::uitask::Destroy(); }
};

TEST_F(UiTask, RunsOnTheUiThreadInTheOrderPosted) {
    const DWORD ui = ::GetCurrentThreadId();
    std::vector<int> order;
    std::vector<DWORD> threads;
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(win::uitask::Post([&, i] {
            order.push_back(i);
            threads.push_back(::GetCurrentThreadId());
        }));
    EXPECT_TRUE(order.empty());  // not before the UI thread takes its messages
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (DWORD t : threads) EXPECT_EQ(t, ui);
}

TEST_F(UiTask, TaskPostedOnAWorkerRunsOnTheUiThread) {
    const DWORD ui = ::GetCurrentThreadId();
    volatile LONG ranOn = 0;
    DWORD worker = 0;
    bool posted = false;
    std::thread thread([&] {
        worker = ::GetCurrentThreadId();
        posted = win::uitask::Post([&] { ::InterlockedExchange(&ranOn, static_cast<LONG>(::GetCurrentThreadId())); });
    });
    thread.join();
    ASSERT_TRUE(posted);
    ASSERT_TRUE(PumpUntil([&] { return ranOn != 0; }));
    EXPECT_EQ(static_cast<DWORD>(ranOn), ui);
    EXPECT_NE(static_cast<DWORD>(ranOn), worker);
}

TEST_F(UiTask, TaskPostedAfterTheWindowIsGoneIsFreedNotRun) {
    win::uitask::Destroy();
    EXPECT_EQ(win::uitask::Window(), nullptr);
    volatile LONG gone = 0;
    bool ran = false;
    {
        auto witness = std::make_shared<Witness>(&gone);
        EXPECT_FALSE(win::uitask::Post([witness, &ran] { ran = true; }));
    }
    EXPECT_EQ(gone, 1);
    // From a worker as well: freed there, at once.
    std::thread thread([&] {
        auto witness = std::make_shared<Witness>(&gone);
        win::uitask::Post([witness, &ran] { ran = true; });
    });
    thread.join();
    EXPECT_EQ(gone, 2);
    PumpPosted();
    EXPECT_FALSE(ran);
}

TEST_F(UiTask, TasksQueuedWhenTheWindowGoesAreFreedNotRun) {
    volatile LONG gone = 0;
    int ran = 0;
    for (int i = 0; i < 3; ++i) {
        auto witness = std::make_shared<Witness>(&gone);
        ASSERT_TRUE(win::uitask::Post([witness, &ran] { ++ran; }));
    }
    EXPECT_EQ(gone, 0);  // queued, each holding its witness
    win::uitask::Destroy();
    EXPECT_EQ(gone, 3);
    PumpPosted();
    EXPECT_EQ(ran, 0);
}

TEST_F(UiTask, PostAndWaitReturnsOnceTheTaskRanOrWasFreed) {
    const DWORD ui = ::GetCurrentThreadId();
    DWORD ranOn = 0;
    volatile LONG result = -1;
    std::thread thread([&] {
        bool ran = win::uitask::PostAndWait([&] { ranOn = ::GetCurrentThreadId(); });
        ::InterlockedExchange(&result, ran ? 1 : 0);
    });
    ASSERT_TRUE(PumpUntil([&] { return result != -1; }));
    thread.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ranOn, ui);

    // A worker waiting on a task that the window's end frees goes on, told it did not run.
    result = -1;
    bool ranLate = false;
    std::thread waiting([&] {
        bool ran = win::uitask::PostAndWait([&] { ranLate = true; });
        ::InterlockedExchange(&result, ran ? 1 : 0);
    });
    // Not pumped: the task waits in the queue until the window goes.
    while (result == -1) {
        MSG msg;
        if (::PeekMessageW(&msg, win::uitask::Window(), win::uitask::Message(), win::uitask::Message(), PM_NOREMOVE))
            break;
        ::Sleep(1);
    }
    win::uitask::Destroy();
    waiting.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(ranLate);
}

}  // namespace
