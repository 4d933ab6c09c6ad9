#include <gtest/gtest.h>
#include <windows.h>

#include "app/GlobalModule.h"
#include "app/MainWindow.h"

namespace {

TEST(MainWindowClass, RegisteredWithTheSharedProcedure) {
    wcscpy_s(g_GlobalModule.m_szWindowClass, L"QuoviTarnletUnitTest");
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
