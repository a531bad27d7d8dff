// Catmull-Rom cubic interpolation through 4 points, the resampler of every
// voice path, and the 32.32 play positions it reads at.
#pragma once

#include <cstdint>

namespace tavrik::platform {

// Play positions are frames in 32.32 fixed point: the integer part is the
// frame the resampler stands on, the fraction how far it is towards the next.
inline constexpr int kPositionFractionBits = 32;
inline constexpr uint64_t kPositionOne = uint64_t{1} << kPositionFractionBits;

// A 32.32 position's fraction (its low 32 bits) as a float in [0, 1).
inline float PositionFraction(uint64_t position) {
  return static_cast<float>(position & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
}

// The value at t in [0, 1) between x0 and x1, with xm1 before and x2 after.
inline float CatmullRom(float xm1, float x0, float x1, float x2, float t) {
  return x0 + 0.5f * t * (x1 - xm1 + t * (2.0f * xm1 - 5.0f * x0 + 4.0f * x1 - x2 + t * (3.0f * (x0 - x1) + x2 - xm1)));
}

}  // namespace tavrik::platform
