// How long the login window waits for its page before it shows more; no Windows calls.
#pragma once

#include <cstdint>

// A page that has not completed this long after the launcher started: the skin
// comes into view with the connecting text rather than leave the player with nothing.
constexpr std::int64_t kConnectingAfterMs = 300;

// The wait until the connecting text, for a launcher that started `sinceStartMs`
// ago: what is left of kConnectingAfterMs, 0 when that is over, and the whole wait
// when the clock went back.
std::uint32_t ConnectingDelayMs(std::int64_t sinceStartMs);
