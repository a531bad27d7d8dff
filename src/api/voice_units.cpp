/*
 * Converts by multiplying before dividing, so 1500 ms at 44100 Hz gives 66150 frames; getter
 * values clamp into 0..INT32_MAX.
 */
#include "api/voice_units.h"

#include <algorithm>

namespace tavrik::api {

int64_t MillisecondsToFrames(int64_t milliseconds, int32_t rateHz) {
  if (rateHz <= 0) return 0;
  return milliseconds * rateHz / 1000;
}

int64_t FramesToMilliseconds(int64_t frames, int32_t rateHz) {
  if (rateHz <= 0) return 0;
  return frames * 1000 / rateHz;
}

int32_t AsGetterValue(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, 0, INT32_MAX)); }

}  // namespace tavrik::api
