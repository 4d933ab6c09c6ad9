#include <gtest/gtest.h>
#include <windows.h>

#include <thread>
#include <vector>

#include "win/MessageLoop.h"

namespace {

const UINT kProbe = WM_APP + 1;

struct Recorder : win::CMessageFilter {
    explicit Recorder(std::vector<int>* log, int id, bool consume) : log(log), id(id), consume(consume) {}
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message != kProbe) return FALSE;
        log->push_back(id);
        return consume ? TRUE : FALSE;
    }
    std::vector<int>* log;
    int id;
    bool consume;
};

int s_dispatched = 0;
LRESULT CALLBACK CountingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == kProbe) {
        ++s_dispatched;
        return 0;
    }
    return ::DefWindowProcW(h, m, w, l);
}

HWND MakeWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = CountingProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LoopTestWindow";
    ::RegisterClassW(&wc);
    return ::CreateWindowW(L"LoopTestWindow", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

TEST(MessageLoop, ReturnsTheQuitCodeAndDispatchesWhatNoFilterConsumed) {
    HWND w = MakeWindow();
    ASSERT_TRUE(w);
    std::vector<int> log;
    Recorder passing(&log, 1, false);
    win::CMessageLoop loop;
    loop.AddMessageFilter(&passing);
    s_dispatched = 0;
    ::PostMessageW(w, kProbe, 0, 0);
    ::PostMessageW(w, kProbe, 0, 0);
    ::PostQuitMessage(42);
    EXPECT_EQ(loop.Run(), 42);
    EXPECT_EQ(s_dispatched, 2);
    EXPECT_EQ(log, (std::vector<int>{1, 1}));
    ::DestroyWindow(w);
}

TEST(MessageLoop, ConsumedMessagesAreNeitherDispatchedNorOfferedFurther) {
    HWND w = MakeWindow();
    std::vector<int> log;
    Recorder passing(&log, 1, false);
    Recorder consuming(&log, 2, true);
    win::CMessageLoop loop;
    loop.AddMessageFilter(&passing);
    loop.AddMessageFilter(&consuming);
    s_dispatched = 0;
    ::PostMessageW(w, kProbe, 0, 0);
    ::PostQuitMessage(0);
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_EQ(s_dispatched, 0);
    EXPECT_EQ(log, (std::vector<int>{2}));
    EXPECT_TRUE(loop.RemoveMessageFilter(&consuming));
    EXPECT_FALSE(loop.RemoveMessageFilter(&consuming));
    ::DestroyWindow(w);
}

TEST(AppModule, OneLoopPerThreadUnderItsLock) {
    win::CAppModule module;
    module.Init(::GetModuleHandleW(nullptr));
    EXPECT_EQ(module.GetMainThreadId(), ::GetCurrentThreadId());
    win::CMessageLoop mine;
    EXPECT_TRUE(module.AddMessageLoop(&mine));
    EXPECT_FALSE(module.AddMessageLoop(&mine));  // one per thread
    EXPECT_EQ(module.GetMessageLoop(), &mine);

    const int kThreads = 8;
    std::vector<win::CMessageLoop> loops(kThreads);
    std::vector<DWORD> ids(kThreads);
    std::vector<std::thread> threads;
    std::vector<int> seenOwn(kThreads, 0);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ids[i] = ::GetCurrentThreadId();
            for (int k = 0; k < 500; ++k) {
                module.AddMessageLoop(&loops[i]);
                if (module.GetMessageLoop() == &loops[i]) ++seenOwn[i];
                module.RemoveMessageLoop();
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seenOwn[i], 500);
        EXPECT_EQ(module.GetMessageLoop(ids[i]), nullptr);
    }
    EXPECT_EQ(module.GetMessageLoop(), &mine);
    EXPECT_TRUE(module.RemoveMessageLoop());
    EXPECT_EQ(module.GetMessageLoop(), nullptr);
}

}  // namespace
