/*
 * Runs the GoogleTest tests inside one global environment.
 */
#include <gtest/gtest.h>

#include "support/CleanProfileEnvironment.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new CleanProfileEnvironment);
    // Register environments before this call; GoogleTest deletes them.
    return RUN_ALL_TESTS();
}
