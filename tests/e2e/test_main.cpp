/*
 * Runs the linked GoogleTest tests and returns their status as the exit code.
 */
#include <gtest/gtest.h>

#include "support/CleanProfileEnvironment.h"
#include "support/ThreadStarts.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new CleanProfileEnvironment);
    const int result = RUN_ALL_TESTS();
    // Must come before the return, which begins process teardown.
    testing_support::WaitUntilEveryThreadHasStarted(5000);
    return result;
}
