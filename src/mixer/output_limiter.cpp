#include "mixer/output_limiter.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrik::platform {
namespace {

constexpr float kAttackSeconds = 0.001f;
constexpr float kReleaseSeconds = 0.05f;  // time constant of the rise back
// Near enough to 1 to snap to it: a step of under 0.001 dB.
constexpr float kRestGain = 0.9999f;

// The largest magnitude: the one scan a pass below full scale costs.
float PeakOf(const float* samples, uint32_t sampleCount) {
  uint32_t i = 0;
  float peak = 0.0f;
#if defined(__SSE2__)
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 a = _mm_setzero_ps();
  __m128 b = _mm_setzero_ps();
  for (; i + 8 <= sampleCount; i += 8) {
    a = _mm_max_ps(a, _mm_and_ps(_mm_loadu_ps(samples + i), magnitude));
    b = _mm_max_ps(b, _mm_and_ps(_mm_loadu_ps(samples + i + 4), magnitude));
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_max_ps(a, b));
  peak = std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
#endif
  for (; i < sampleCount; ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

}  // namespace

OutputLimiter::OutputLimiter(uint32_t maxFrames) : frameGains_(maxFrames) {}

void OutputLimiter::SetRate(uint32_t rateHz) {
  rateHz_ = rateHz;
  const float rate = static_cast<float>(std::max<uint32_t>(rateHz, 1));
  attackStep_ = 1.0f / std::max(1.0f, kAttackSeconds * rate);
  releaseShare_ = 1.0f - std::exp(-1.0f / (kReleaseSeconds * rate));
}

void OutputLimiter::Process(float* stereo, uint32_t frameCount, float master, uint32_t rateHz) {
  frameCount = std::min<uint32_t>(frameCount, static_cast<uint32_t>(frameGains_.size()));
  if (frameCount == 0) return;
  const float ceiling = kCeiling / std::max(master, 1e-9f);
  // At rest and nothing above the ceiling: the pass goes through untouched.
  if (gain_ == 1.0f && PeakOf(stereo, 2 * frameCount) <= ceiling) return;
  if (rateHz != rateHz_) SetRate(rateHz);

  // The gain each frame needs, then, from the last frame back, the fall
  // that reaches each need in time: no frame's gain is more than one step
  // above the next one's.
  float* gains = frameGains_.data();
  float next = 1.0f;
  for (uint32_t i = frameCount; i-- > 0;) {
    const float peak = std::max(std::fabs(stereo[2 * i]), std::fabs(stereo[2 * i + 1]));
    const float needed = peak > ceiling ? ceiling / peak : 1.0f;
    next = std::min(needed, next + attackStep_);
    gains[i] = next;
  }
  // Forward: follow each fall at once, rise back slowly.
  float gain = gain_;
  for (uint32_t i = 0; i < frameCount; ++i) {
    gain = std::min(gains[i], gain + (1.0f - gain) * releaseShare_);
    if (gain > kRestGain) gain = 1.0f;
    stereo[2 * i] *= gain;
    stereo[2 * i + 1] *= gain;
  }
  gain_ = gain;
}

}  // namespace tavrik::platform
