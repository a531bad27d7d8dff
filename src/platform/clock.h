// The library's millisecond clock: a monotonic count kept as an unsigned
// 32-bit value that wraps, so differences are taken modulo 2^32.
#pragma once

#include <cstdint>

namespace tavrik::platform {

uint32_t MillisecondClock();

// Tests replace the clock to make timestamps deterministic; null restores the
// monotonic clock.
using ClockSource = uint32_t (*)();
void SetClockSourceForTests(ClockSource source);

}  // namespace tavrik::platform
