// The run counter of the settings file; no Windows calls.
#pragma once

#include <string>

// This start's run number from the stored counter: 1 when there is none (the first
// run), the stored number plus 1 (up to 2^31-1, where it stays) when its leading
// digits read as a number from 1 to 2^31-1, and 2 for anything else: a damaged
// counter means runs before this one, not none.
int RunCountAfter(bool stored, const std::wstring& text);
