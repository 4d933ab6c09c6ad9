// Fixture: every test starts without the launcher's per-user state.
#pragma once

#include <gtest/gtest.h>

#include "support/Profile.h"

class CleanProfileTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::CleanProfile(); }
    void TearDown() override { testing_support::CleanProfile(); }
};
