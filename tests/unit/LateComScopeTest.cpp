// A late COM scope opens no apartment until it is started, opens it once however
// often it is started, and leaves none behind when the scope ends.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <thread>

#include "win/Handles.h"

namespace {

// The thread's apartment, or CO_E_NOTINITIALIZED when it has none.
HRESULT Apartment(APTTYPE& type) {
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    return ::CoGetApartmentType(&type, &qualifier);
}

// Whether OLE is up on this thread: a further OleInitialize only counts it up again.
bool OleIsUp() {
    const HRESULT hr = ::OleInitialize(nullptr);
    if (SUCCEEDED(hr)) ::OleUninitialize();
    return hr == S_FALSE;
}

TEST(LateComScope, OpensTheApartmentOnceAtTheFirstStartAndLeavesNoneBehind) {
    for (int starts : {0, 1, 2, 3}) {
        SCOPED_TRACE(starts);
        // A thread of its own, whose apartment nothing else of the test program shares.
        std::thread([starts] {
            APTTYPE type = APTTYPE_CURRENT;
            {
                win::LateComScope com;
                EXPECT_EQ(Apartment(type), CO_E_NOTINITIALIZED);
                EXPECT_FALSE(com.Started());
                for (int i = 0; i < starts; ++i) EXPECT_EQ(com.Start(), S_OK) << "start " << i + 1;
                if (starts > 0) {
                    EXPECT_TRUE(com.Started());
                    ASSERT_EQ(Apartment(type), S_OK);
                    // The process's first single-threaded apartment is its main one.
                    EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << type;
                    EXPECT_TRUE(OleIsUp());
                } else {
                    EXPECT_EQ(Apartment(type), CO_E_NOTINITIALIZED);
                }
            }
            // Each start beyond the first would have left an apartment open here.
            EXPECT_EQ(Apartment(type), CO_E_NOTINITIALIZED);
        }).join();
    }
}

// A thread already in the multithreaded apartment cannot enter OLE's: the start says
// so, and the scope's end leaves that apartment as it was.
TEST(LateComScope, AThreadInAnotherApartmentGetsItsErrorAndKeepsItsApartment) {
    std::thread([] {
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        APTTYPE type = APTTYPE_CURRENT;
        {
            win::LateComScope com;
            EXPECT_EQ(com.Start(), RPC_E_CHANGED_MODE);
            EXPECT_EQ(com.Start(), RPC_E_CHANGED_MODE);
        }
        ASSERT_EQ(Apartment(type), S_OK);
        EXPECT_EQ(type, APTTYPE_MTA);
        ::CoUninitialize();
        EXPECT_EQ(Apartment(type), CO_E_NOTINITIALIZED);
    }).join();
}

}  // namespace
