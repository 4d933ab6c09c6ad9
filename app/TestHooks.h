// Switches that only test builds honour, read from the environment, so that a test
// can hold a step back or make it fail where a slow or broken machine would. Other
// builds do nothing here.
#pragma once

// TARNLET_TEST_SAVE_GATE names an event: the start's save of its record waits for
// it (at most 20 s, inside the wait the end of the run allows it), as a slow disk
// would hold the save back.
void WaitForTestSaveGate();
// TARNLET_TEST_FAULT=<where>: the step named `where` faults with an access violation,
// as a bug there would.
void FaultIfAskedAt(const wchar_t* where);
