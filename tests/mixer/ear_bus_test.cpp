// The spatial voices' bus: frames added beyond a pass come out at the start
// of the passes after it, in order, whatever their sizes, also when no voice
// adds anything in those passes.
#include <gtest/gtest.h>

#include <vector>

#include "mixer/ear_bus.h"

namespace tavrik::platform::testing {
namespace {

TEST(EarBusTest, FramesAddedBeyondAPassComeOutInTheNextOnes) {
  constexpr uint32_t kPassFrames = 8;
  EarBus bus(kPassFrames);
  // A pass of 4 frames whose voice adds 1..4 to the left ear, 6 frames
  // late, and -1..-4 to the right ear, 3 frames late; no voice after it.
  bus.StartAdding(6);
  // Frames 0..3 of the voice's output land at 6..9 (left) and 3..6 (right).
  for (int i = 0; i < 4; ++i) {
    bus.Ear(0)[i + 6] += static_cast<float>(i + 1);
    bus.Ear(1)[i + 3] -= static_cast<float>(i + 1);
  }
  std::vector<float> heard;  // interleaved, over every pass
  for (uint32_t frames : {4u, 1u, 2u, 1u, 3u, 5u}) {
    std::vector<float> stereo(2 * frames, 0.0f);
    bus.MixInto(stereo.data(), frames);
    heard.insert(heard.end(), stereo.begin(), stereo.end());
  }
  // 16 frames: left silent until frame 6, then 1..4; right from frame 3.
  ASSERT_EQ(heard.size(), 32u);
  for (uint32_t f = 0; f < 16; ++f) {
    EXPECT_EQ(heard[2 * f], f >= 6 && f < 10 ? static_cast<float>(f - 5) : 0.0f) << "left, frame " << f;
    EXPECT_EQ(heard[2 * f + 1], f >= 3 && f < 7 ? -static_cast<float>(f - 2) : 0.0f) << "right, frame " << f;
  }
}

TEST(EarBusTest, ClearDropsWhatWasCarried) {
  EarBus bus(8);
  bus.StartAdding(4);
  bus.Ear(0)[9] = 1.0f;
  std::vector<float> stereo(16, 0.0f);
  bus.MixInto(stereo.data(), 8);
  bus.Clear();
  std::fill(stereo.begin(), stereo.end(), 0.0f);
  bus.MixInto(stereo.data(), 8);
  for (float v : stereo) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace tavrik::platform::testing
