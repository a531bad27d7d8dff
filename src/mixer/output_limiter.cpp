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

// The largest magnitude among sampleCount samples.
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
  a = _mm_max_ps(a, b);
  a = _mm_max_ps(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 0, 3, 2)));
  a = _mm_max_ps(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)));
  peak = _mm_cvtss_f32(a);
#endif
  for (; i < sampleCount; ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

// Scales frameCount stereo frames by a gain that moves in a straight line
// from startGain (before the first frame) to endGain (at the last frame).
void ApplyRamp(float* stereo, uint32_t frameCount, float startGain, float endGain) {
  if (startGain == 1.0f && endGain == 1.0f) return;
  const float step = (endGain - startGain) / static_cast<float>(frameCount);
  uint32_t i = 0;
#if defined(__SSE2__)
  const __m128 start = _mm_set1_ps(startGain);
  const __m128 stepv = _mm_set1_ps(step);
  const __m128 two = _mm_set1_ps(2.0f);
  __m128 position = _mm_setr_ps(1.0f, 1.0f, 2.0f, 2.0f);  // frames i + 1, i + 2 per side
  for (; i + 2 <= frameCount; i += 2) {
    const __m128 gains = _mm_add_ps(start, _mm_mul_ps(stepv, position));
    _mm_storeu_ps(stereo + 2 * i, _mm_mul_ps(_mm_loadu_ps(stereo + 2 * i), gains));
    position = _mm_add_ps(position, two);
  }
#endif
  for (; i < frameCount; ++i) {
    const float gain = startGain + step * static_cast<float>(i + 1);
    stereo[2 * i] *= gain;
    stereo[2 * i + 1] *= gain;
  }
}

}  // namespace

OutputLimiter::OutputLimiter(uint32_t maxFrames)
    : maxFrames_(maxFrames),
      blockNeeds_((maxFrames + kBlockFrames - 1) / kBlockFrames),
      boundaryGains_(blockNeeds_.size() + 1) {}

void OutputLimiter::SetRate(uint32_t rateHz) {
  rateHz_ = rateHz;
  const float rate = static_cast<float>(std::max<uint32_t>(rateHz, 1));
  attackStep_ = 1.0f / std::max(1.0f, kAttackSeconds * rate);
  releaseFrameShare_ = 1.0f - std::exp(-1.0f / (kReleaseSeconds * rate));
  releaseBlockShare_ = 1.0f - std::exp(-static_cast<float>(kBlockFrames) / (kReleaseSeconds * rate));
}

void OutputLimiter::Process(float* stereo, uint32_t frameCount, float master, uint32_t rateHz) {
  frameCount = std::min(frameCount, maxFrames_);
  if (frameCount == 0) return;
  const float ceiling = kCeiling / std::max(master, 1e-9f);
  const uint32_t blockCount = (frameCount + kBlockFrames - 1) / kBlockFrames;
  // At rest and nothing above the ceiling: the pass goes through untouched
  // after one scan.
  if (gain_ == 1.0f && PeakOf(stereo, 2 * frameCount) <= ceiling) return;
  if (rateHz != rateHz_) SetRate(rateHz);
  const auto framesIn = [&](uint32_t block) { return std::min(kBlockFrames, frameCount - block * kBlockFrames); };
  // The gain each block needs.
  float* needs = blockNeeds_.data();
  for (uint32_t b = 0; b < blockCount; ++b) {
    const float peak = PeakOf(stereo + 2 * b * kBlockFrames, 2 * framesIn(b));
    needs[b] = peak > ceiling ? ceiling / peak : 1.0f;
  }

  // A block's frames take gains between those of its two ends, so each end
  // may be no higher than what the blocks on both sides of it need. Then,
  // from the last end back, the fall that reaches each need in time: no end
  // is more than a block's attack above the next.
  float* ends = boundaryGains_.data();
  ends[blockCount] = needs[blockCount - 1];
  for (uint32_t b = blockCount; b-- > 0;) {
    const float here = b > 0 ? std::min(needs[b - 1], needs[b]) : needs[0];
    ends[b] = std::min(here, ends[b + 1] + attackStep_ * static_cast<float>(framesIn(b)));
  }
  // Forward: follow each fall at once, rise back slowly.
  float gain = std::min(gain_, ends[0]);
  ends[0] = gain;
  for (uint32_t b = 0; b < blockCount; ++b) {
    const uint32_t frames = framesIn(b);
    const float share = frames == kBlockFrames
                            ? releaseBlockShare_
                            : 1.0f - std::pow(1.0f - releaseFrameShare_, static_cast<float>(frames));
    float risen = gain + (1.0f - gain) * share;
    if (risen > kRestGain) risen = 1.0f;
    gain = std::min(ends[b + 1], risen);
    ends[b + 1] = gain;
    ApplyRamp(stereo + 2 * b * kBlockFrames, frames, ends[b], gain);
  }
  gain_ = gain;
}

}  // namespace tavrik::platform
