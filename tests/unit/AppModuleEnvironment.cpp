// The app's test program builds the one module as LauncherMain does, once for all
// its tests, and frees it after the last one.
#include <gtest/gtest.h>

#include <memory>

#include "app/GlobalModule.h"
#include "net/HttpDownloader.h"
#include "win/UiTask.h"

namespace {

class AppModuleEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_module = std::make_unique<CGlobalModule>();
        g_pGlobalModule = m_module.get();
        // Run reads them once the login window exists.
        m_module->InitSettings();
        // Run makes it with the login window; the tests make their forms without Run.
        win::uitask::Initialize();
    }
    void TearDown() override {
        // As LauncherMain ends: the workers stop while the module is still there for
        // what a request in flight finishes with, and the module goes before its pointer.
        win::uitask::Destroy();
        if (m_module && m_module->m_pDownloader) m_module->m_pDownloader->Stop();
        m_module.reset();
        g_pGlobalModule = nullptr;
    }

private:
    std::unique_ptr<CGlobalModule> m_module;
};

// Registered before main runs; built when the tests start.
::testing::Environment* const kAppModule = ::testing::AddGlobalTestEnvironment(new AppModuleEnvironment);

}  // namespace
