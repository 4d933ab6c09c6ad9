/*
 * Subtracts only from 0 up to 299, so the result fits 32 bits: 120 gives 180.
 */
#include "forms/LoginWaits.h"

std::uint32_t ConnectingDelayMs(std::int64_t sinceStartMs) {
    if (sinceStartMs >= kConnectingAfterMs) return 0;
    if (sinceStartMs < 0) return static_cast<std::uint32_t>(kConnectingAfterMs);
    return static_cast<std::uint32_t>(kConnectingAfterMs - sinceStartMs);
}
