// Where spatial voices leave their two ears' output for a pass, one array
// per ear, and where each voice's delays land: a frame that an ear hears d
// frames late is added d frames further on, past the end of the pass when
// the pass is near its end. The mixer folds the pass's frames into its
// stereo mix once for every voice, and what lies beyond the pass is carried
// to the start of the next one. A voice so keeps no delay line of its own,
// and copies nothing but the few frames its delays reach back to.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrik::platform {

class EarBus {
 public:
  explicit EarBus(uint32_t passFrames);
  // Takes the memory for output reaching up to aheadFrames past the pass now,
  // so that StartAdding does not allocate for it later.
  void Reserve(uint32_t aheadFrames);

  // A voice is about to add output reaching up to aheadFrames frames past
  // the end of the pass: makes room for it (what is there stays) and marks
  // the pass as one the mixer folds in.
  void StartAdding(uint32_t aheadFrames);
  uint32_t AheadFrames() const { return aheadFrames_; }
  // Frame 0 is the pass's first; passFrames + AheadFrames() frames.
  float* Ear(int ear) { return ears_[ear].data(); }

  // Adds the pass's frameCount frames into the interleaved stereo mix and
  // moves what lies beyond them to the start, for the next pass.
  void MixInto(float* stereo, uint32_t frameCount);
  // Drops everything, carried frames included (the output rate changed).
  void Clear();

 private:
  uint32_t passFrames_;
  uint32_t aheadFrames_ = 0;
  // Whether a voice added in this pass, and how many of the frames at the
  // front may still hold what voices added in passes before: a mix without
  // spatial voices skips the bus once nothing is carried.
  bool addedThisPass_ = false;
  uint32_t carriedFrames_ = 0;
  std::vector<float> ears_[2];
};

}  // namespace tavrik::platform
