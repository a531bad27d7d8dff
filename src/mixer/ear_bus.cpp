#include "mixer/ear_bus.h"

#include <algorithm>
#include <cstring>

#include "dsp/vector_kernels.h"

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
  Kernels().addEars(ears_[0].data(), ears_[1].data(), frameCount, stereo);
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
