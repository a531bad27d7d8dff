// The limiter in front of the integer output: a loud scene compresses
// instead of clipping at the rails. Whatever fits the output passes bit for
// bit; where a sample would pass full scale, the gain falls ahead of it over
// a millisecond so that it lands on full scale, and
// rises back over some tens of milliseconds after it.
//
// The gain is planned per block of kBlockFrames frames from each block's
// peak, and moves in a straight line across each block, so that the work per
// frame is one scan and one multiply; the serial part runs once a block.
//
// The look-ahead works within each pass, which the mixer renders whole before
// converting it, so the output gains no latency; a peak in the first
// millisecond of a pass gets the part of the fall that is left.
//
// Render thread only. Its memory is taken at construction.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrik::platform {

class OutputLimiter {
 public:
  // Largest level let through, as a share of full scale: every level an
  // integer output holds passes untouched (+1.0 itself is the one value a
  // 16-bit sample rounds down, by its last bit).
  static constexpr float kCeiling = 1.0f;
  // Frames the gain plan steps by: under a millisecond at the usual rates,
  // so the fall still spreads over more than one block.
  static constexpr uint32_t kBlockFrames = 32;

  explicit OutputLimiter(uint32_t maxFrames);

  // Limits frameCount interleaved stereo frames in place, as they will sound
  // once the master gain (a factor) is applied.
  void Process(float* stereo, uint32_t frameCount, float master, uint32_t rateHz);

  // The gain in force after the last frame processed (1: at rest).
  float Gain() const { return gain_; }

 private:
  void SetRate(uint32_t rateHz);

  uint32_t maxFrames_;
  std::vector<float> blockNeeds_;     // gain each block of the pass needs to stay below the ceiling
  std::vector<float> boundaryGains_;  // gain where each block starts, then where the last one ends
  float gain_ = 1.0f;
  uint32_t rateHz_ = 0;
  float attackStep_ = 1.0f;        // most the gain may fall per frame
  float releaseFrameShare_ = 0.0f;  // share of the way back to 1 the gain rises per frame
  float releaseBlockShare_ = 0.0f;  // the same over a whole block
};

}  // namespace tavrik::platform
