// In-process hosts of the stand-in control: OLE up and the stand-in registered for
// CLSID_WebBrowser in this process for the test's lifetime.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <ole2.h>

#include <memory>
#include <string>

#include "Pump.h"
#include "StandIn.h"

// Addresses as the journal's lines and the failure messages show them: anything
// beyond ASCII as '?'.
inline std::string Ascii(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += static_cast<char>(c < 0x80 ? c : '?');
    return s;
}

// At the end every object of the stand-in must be gone and no rule of IE's broken.
class StandInHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
        lib = std::make_unique<StandInLibrary>();
        ASSERT_TRUE(lib->Registered());
    }
    void TearDown() override {
        // The control lets go of its documents from later messages.
        PumpUntil([&] { return lib->LiveObjects() == 0; }, 5000);
        lib->Revoke();
        ::OleUninitialize();
        EXPECT_EQ(lib->Verdict(), "");
        lib.reset();
    }

    std::unique_ptr<StandInLibrary> lib;
};

// A view of type View in a shown owner window; the view goes before its window.
template <class View>
class StandInViewTest : public StandInHostTest {
protected:
    void SetUp() override {
        StandInHostTest::SetUp();
        if (HasFatalFailure()) return;
        parent = ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 640, 480,
                                   nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(parent);
    }
    void TearDown() override {
        view.reset();
        ::DestroyWindow(parent);
        StandInHostTest::TearDown();
    }
    // A view on about:blank, as the launcher's windows make it, with `owner` told of
    // its events; once the stand-in has shown the blank page.
    template <class Owner>
    void CreateBlankView(Owner& owner) {
        view = std::make_unique<View>();
        ASSERT_TRUE(view->Create(parent, {0, 0, 600, 400}, L"about:blank"));
        view->m_notify.Add(&owner, &Owner::OnWebNotify);
        ASSERT_TRUE(PumpUntil([&] { return this->lib->Has("scroll no about:blank"); }));
    }

    HWND parent = nullptr;
    std::unique_ptr<View> view;
};
