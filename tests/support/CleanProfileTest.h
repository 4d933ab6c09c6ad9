// Fixture: every test starts without the launcher's per-user state.
#pragma once

#include <gtest/gtest.h>

#include "support/Profile.h"
#include "support/Site.h"

class CleanProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::CleanProfile();
        testing_support::ClearSiteFiles();
    }
    void TearDown() override {
        testing_support::CleanProfile();
        testing_support::ClearSiteFiles();
    }
};
