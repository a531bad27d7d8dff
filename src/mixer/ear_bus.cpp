#include "mixer/ear_bus.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tavrik::platform {

EarBus::EarBus(uint32_t passFrames) : passFrames_(passFrames) {
  for (std::vector<float>& ear : ears_) ear.assign(passFrames, 0.0f);
}

void EarBus::Reserve(uint32_t aheadFrames) {
  for (std::vector<float>& ear : ears_) ear.reserve(passFrames_ + aheadFrames);
}

void EarBus::StartAdding(uint32_t aheadFrames) {
  addedThisPass_ = true;
  if (aheadFrames <= aheadFrames_) return;
  // Grown with zeros: nothing was added there yet.
  for (std::vector<float>& ear : ears_) ear.resize(passFrames_ + aheadFrames, 0.0f);
  aheadFrames_ = aheadFrames;
}

void EarBus::MixInto(float* stereo, uint32_t frameCount) {
  if (!addedThisPass_ && carriedFrames_ == 0) return;
  carriedFrames_ = addedThisPass_ ? aheadFrames_ : carriedFrames_ - std::min(carriedFrames_, frameCount);
  addedThisPass_ = false;
  const float* __restrict left = ears_[0].data();
  const float* __restrict right = ears_[1].data();
  uint32_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= frameCount; i += 4) {
    const __m128 l = _mm_loadu_ps(left + i);
    const __m128 r = _mm_loadu_ps(right + i);
    _mm_storeu_ps(stereo + 2 * i, _mm_add_ps(_mm_loadu_ps(stereo + 2 * i), _mm_unpacklo_ps(l, r)));
    _mm_storeu_ps(stereo + 2 * i + 4, _mm_add_ps(_mm_loadu_ps(stereo + 2 * i + 4), _mm_unpackhi_ps(l, r)));
  }
#endif
  for (; i < frameCount; ++i) {
    stereo[2 * i] += left[i];
    stereo[2 * i + 1] += right[i];
  }
  // What voices added beyond the pass moves to the front; the frames it
  // leaves, and the pass's own, become silence again. Further on it was
  // silence already.
  for (std::vector<float>& ear : ears_) {
    std::memmove(ear.data(), ear.data() + frameCount, aheadFrames_ * sizeof(float));
    std::fill(ear.begin() + aheadFrames_, ear.begin() + aheadFrames_ + frameCount, 0.0f);
  }
}

void EarBus::Clear() {
  for (std::vector<float>& ear : ears_) std::fill(ear.begin(), ear.end(), 0.0f);
  addedThisPass_ = false;
  carriedFrames_ = 0;
}

}  // namespace tavrik::platform
