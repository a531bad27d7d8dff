// Conversions between what the exports speak and what a voice keeps:
// milliseconds and sample frames at the voice's source rate (the rate of its
// sound, not the frequency it is played at), and volume percentages and
// device volumes. Products are formed in 64 bits; divisions truncate toward
// zero.
#pragma once

#include <cstdint>

namespace tavrik::api {

// A rate of 0 (or below) has no frames per millisecond: both give 0.
int64_t MillisecondsToFrames(int64_t milliseconds, int32_t rateHz);
int64_t FramesToMilliseconds(int64_t frames, int32_t rateHz);

// Getters answer with a value of 0 or more: a value beyond the signed 32-bit
// range is reported as the largest one, never as a negative number that would
// read as an error code.
int32_t AsGetterValue(int64_t value);

}  // namespace tavrik::api
