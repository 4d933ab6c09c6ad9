// How long the login window waits for its page before it shows more; no Windows calls.
#pragma once

#include <cstdint>

// A page that has not completed this long after the launcher started: the connecting
// text joins the skin, so that a fast page never flashes it.
constexpr std::int64_t kConnectingAfterMs = 300;

// The wait until the connecting text, for a launcher that started `sinceStartMs`
// ago: what is left of kConnectingAfterMs, 0 when that is over, and the whole wait
// when the clock went back.
std::uint32_t ConnectingDelayMs(std::int64_t sinceStartMs);
