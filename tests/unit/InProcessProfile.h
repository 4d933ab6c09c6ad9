// In-process tests share the data-folder path that static construction cached, so
// a clean profile gets the (empty) folder back.
#pragma once

#include "state/Paths.h"
#include "support/CleanProfileTest.h"

class InProcessProfileTest : public CleanProfileTest {
protected:
    void SetUp() override {
        CleanProfileTest::SetUp();
        CreateFolderPath(GetDataFolder().c_str());
    }
};
