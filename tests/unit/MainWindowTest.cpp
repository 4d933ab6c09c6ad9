#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "app/GlobalModule.h"
#include "app/MainWindow.h"
#include "support/CleanProfileTest.h"
#include "support/Process.h"
#include "support/Site.h"

using namespace testing_support;

namespace {

// Run by the next test in processes of its own, with and without a report switch on
// the command line: no window of the launcher's class can be made there.
TEST(RunWithoutAWindowChild, DISABLED_Run) {
    CGlobalModule& m = *g_pGlobalModule;
    m.m_hInstance = ::GetModuleHandleW(nullptr);
    wcscpy_s(m.m_szWindowClass, L"QuoviTarnletNeverRegistered");
    win::LateComScope com;
    std::exit(100 + m.Run(com));
}

class RunWithoutAWindow : public CleanProfileTest {};

TEST_F(RunWithoutAWindow, EndsTheProcessInEitherMode) {
    const std::wstring self = ThisProgram();
    const std::wstring child = ChildTestArguments(L"RunWithoutAWindowChild.*");

    // A report run still sends its report, then ends with 0.
    size_t before = SiteLog().size();
    ChildProcess report;
    ASSERT_TRUE(report.Start(self, child + L" /setupsucc"));
    EXPECT_EQ(report.Wait(20000), 100u);
    int reports = 0;
    std::vector<std::string> log = SiteLog();
    for (size_t i = before; i < log.size(); ++i)
        reports += log[i].find("\"path\": \"/controller/istat.controller.php\"") != std::string::npos;
    EXPECT_EQ(reports, 1);

    // A normal run has nothing to show: it ends at once with a failure code.
    ChildProcess normal;
    ASSERT_TRUE(normal.Start(self, child));
    EXPECT_EQ(normal.Wait(20000), 101u);
}

TEST(MainWindowClass, RegisteredWithTheSharedProcedure) {
    wcscpy_s(g_pGlobalModule->m_szWindowClass, L"QuoviTarnletUnitTest");
    RegisterMainWindowClass(::GetModuleHandleW(nullptr));
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    ASSERT_TRUE(::GetClassInfoExW(::GetModuleHandleW(nullptr), L"QuoviTarnletUnitTest", &wc));
    EXPECT_EQ(wc.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS));
    EXPECT_EQ(wc.lpfnWndProc, &MainWndProc);
    EXPECT_EQ(wc.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    EXPECT_EQ(wc.cbClsExtra, 0);
    EXPECT_EQ(wc.cbWndExtra, 0);

    // A window of the class that belongs to neither form gets the default handling.
    HWND stray = ::CreateWindowExW(0, L"QuoviTarnletUnitTest", L"stray", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(stray);
    wchar_t text[16] = {};
    EXPECT_EQ(::SendMessageW(stray, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(text)), 5);
    EXPECT_STREQ(text, L"stray");
    EXPECT_TRUE(::DestroyWindow(stray));
    EXPECT_EQ(WM_ENTERGAME, 1224u);
    EXPECT_EQ(WM_CLOSELAUNCHER, 1225u);
}

}  // namespace
