// Catmull-Rom cubic interpolation through 4 points, the resampler of every
// voice path: a plain form and a 4-lane SSE2 form that gives the same floats.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrik::platform {

// A 32.32 position's fraction (its low 32 bits) as a float in [0, 1).
inline float PositionFraction(uint64_t position) {
  return static_cast<float>(position & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
}

// The value at t in [0, 1) between x0 and x1, with xm1 before and x2 after.
inline float CatmullRom(float xm1, float x0, float x1, float x2, float t) {
  return x0 + 0.5f * t * (x1 - xm1 + t * (2.0f * xm1 - 5.0f * x0 + 4.0f * x1 - x2 + t * (3.0f * (x0 - x1) + x2 - xm1)));
}

#if defined(__SSE2__)
// Four interpolations at once, each register holding one tap of 4 frames.
// t is taken from the top 24 bits of each lane's 32-bit fraction, which a
// float holds exactly.
inline __m128 CatmullRom4(__m128 xm1, __m128 x0, __m128 x1, __m128 x2, __m128i fractions) {
  const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(fractions, 8)), _mm_set1_ps(1.0f / 16777216.0f));
  const __m128 a = _mm_sub_ps(x1, xm1);
  const __m128 b = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(2.0f), xm1), _mm_mul_ps(_mm_set1_ps(4.0f), x1)),
                              _mm_add_ps(_mm_mul_ps(_mm_set1_ps(5.0f), x0), x2));
  const __m128 c = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(3.0f), _mm_sub_ps(x0, x1)), x2), xm1);
  const __m128 poly = _mm_add_ps(a, _mm_mul_ps(t, _mm_add_ps(b, _mm_mul_ps(t, c))));
  return _mm_add_ps(x0, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), t), poly));
}
#endif

}  // namespace tavrik::platform
