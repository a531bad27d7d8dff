// The output limiter: transparent up to full scale, smooth and never at the
// rails above it, back to transparent after a loud part.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "mixer/output_limiter.h"

namespace tavrik::platform {
namespace {

constexpr uint32_t kRateHz = 48000;
constexpr uint32_t kPassFrames = 512;

// Stereo sine at 440 Hz (left) and 1 kHz (right) with the given peaks.
std::vector<float> Sines(uint32_t frames, float leftPeak, float rightPeak, uint32_t firstFrame = 0) {
  std::vector<float> stereo(2 * frames);
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(firstFrame + i) / kRateHz;
    stereo[2 * i] = leftPeak * static_cast<float>(std::sin(2 * M_PI * 440 * t));
    stereo[2 * i + 1] = rightPeak * static_cast<float>(std::sin(2 * M_PI * 1000 * t));
  }
  return stereo;
}

// Runs the signal through in passes; the gain applied to each frame where
// it can be read (a frame where both sides are zero shows none).
std::vector<std::optional<float>> Limit(OutputLimiter& limiter, std::vector<float>& stereo, float master,
                                        uint32_t passFrames = kPassFrames) {
  const std::vector<float> before = stereo;
  const uint32_t frames = static_cast<uint32_t>(stereo.size() / 2);
  for (uint32_t at = 0; at < frames; at += passFrames) {
    limiter.Process(stereo.data() + 2 * at, std::min(passFrames, frames - at), master, kRateHz);
  }
  std::vector<std::optional<float>> gains(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    const size_t louder = 2 * i + (std::fabs(before[2 * i]) >= std::fabs(before[2 * i + 1]) ? 0 : 1);
    if (before[louder] != 0.0f) gains[i] = stereo[louder] / before[louder];
  }
  return gains;
}

TEST(OutputLimiterTest, BelowTheCeilingEverySamplePassesUnchanged) {
  struct Case {
    float peak, master;
  };
  // Up to the largest 16-bit sample as heard, through master gains that raise
  // or lower it.
  constexpr float kTop = 32767.0f / 32768.0f;
  for (const Case& c : {Case{kTop, 1.0f}, Case{0.5f, 1.0f}, Case{2 * kTop, 0.5f}, Case{kTop / 2, 2.0f}}) {
    OutputLimiter limiter(kPassFrames);
    std::vector<float> stereo = Sines(kRateHz / 2, c.peak, c.peak);
    const std::vector<float> before = stereo;
    Limit(limiter, stereo, c.master);
    EXPECT_EQ(stereo, before) << "peak " << c.peak << " master " << c.master;
    EXPECT_EQ(limiter.Gain(), 1.0f);
  }
}

TEST(OutputLimiterTest, LoudPassagesStayBelowFullScaleWithoutStepsAndThenReleaseFully) {
  // Pass sizes as the outputs ask for them (441: one that ends inside the
  // limiter's last gain block), and a master gain that makes the loud part
  // louder still.
  for (uint32_t passFrames : {512u, 480u, 441u, 64u}) {
    for (float master : {1.0f, 2.0f}) {
      SCOPED_TRACE(::testing::Message() << passFrames << " frames a pass, master " << master);
      OutputLimiter limiter(kPassFrames);
      // Quiet, then 12 dB over full scale on one side for half a second, then quiet.
      std::vector<float> stereo = Sines(kRateHz / 4, 0.3f, 0.3f);
      const std::vector<float> loud = Sines(kRateHz / 2, 4.0f, 0.3f, kRateHz / 4);
      const std::vector<float> after = Sines(kRateHz, 0.3f, 0.3f, 3 * kRateHz / 4);
      stereo.insert(stereo.end(), loud.begin(), loud.end());
      stereo.insert(stereo.end(), after.begin(), after.end());
      const std::vector<float> original = stereo;
      const std::vector<std::optional<float>> gains = Limit(limiter, stereo, master, passFrames);

      float peak = 0.0f;
      for (float s : stereo) peak = std::max(peak, std::fabs(s) * master);
      EXPECT_LE(peak, OutputLimiter::kCeiling * 1.0001f);
      EXPECT_GT(peak, OutputLimiter::kCeiling * 0.98f) << "the loud part is compressed, not silenced";
      // The gain never jumps: it falls by at most its attack step (1 ms) a
      // frame, save where a pass begins right before a peak, and rises slowly.
      size_t last = 0;
      for (size_t i = 1; i < gains.size(); ++i) {
        if (!gains[i]) continue;
        if (gains[last]) {
          const float frames = static_cast<float>(i - last);
          const float change = *gains[i] - *gains[last];
          EXPECT_LE(change, 0.001f * frames) << "frame " << i;
          const bool passBegins = (i / passFrames) != (last / passFrames);
          if (!passBegins) {
            EXPECT_GE(change, -frames / 48 - 1e-4f) << "frame " << i;
          }
        }
        last = i;
      }
      // The last half second is the quiet signal again, bit for bit.
      const size_t tail = stereo.size() - kRateHz;
      EXPECT_TRUE(std::equal(stereo.begin() + static_cast<std::ptrdiff_t>(tail), stereo.end(),
                             original.begin() + static_cast<std::ptrdiff_t>(tail)));
      EXPECT_EQ(limiter.Gain(), 1.0f);
    }
  }
}

}  // namespace
}  // namespace tavrik::platform
