// Whatever a test program did at start-up, its first test starts on a clean
// profile. (No clean-up at the end: a test may run this program as a child and
// look at what it left.)
#pragma once

#include <gtest/gtest.h>

#include "support/Profile.h"

class CleanProfileEnvironment : public ::testing::Environment {
public:
    void SetUp() override { testing_support::CleanProfile(); }
};
