// The app's test program builds the one module as LauncherMain does, once for all
// its tests, and frees it after the last one.
#include <gtest/gtest.h>

#include <memory>

#include "app/GlobalModule.h"

namespace {

class AppModuleEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_module = std::make_unique<CGlobalModule>();
        g_pGlobalModule = m_module.get();
    }
    void TearDown() override {
        g_pGlobalModule = nullptr;
        m_module.reset();
    }

private:
    std::unique_ptr<CGlobalModule> m_module;
};

// Registered before main runs; built when the tests start.
::testing::Environment* const kAppModule = ::testing::AddGlobalTestEnvironment(new AppModuleEnvironment);

}  // namespace
