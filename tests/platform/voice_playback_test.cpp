// Play cursors, one-shot and looping playback, resampling across loop points
// and streaming halves, rendered through the render-on-demand driver.
#include <algorithm>
#include <cmath>

#include "render_fixture.h"

namespace tavrik::platform::testing {
namespace {

class VoicePlaybackTest : public RenderFixture {};

// Largest difference between the output from firstFrame on and the sine that
// Sine() wrote, heard at cyclesPerOutputFrame.
float DeviationFromSine(const std::vector<float>& output, double cyclesPerOutputFrame, size_t firstFrame) {
  float worst = 0.0f;
  for (size_t i = firstFrame; i < output.size(); ++i) {
    const double ideal = 16000.0 / 32768.0 * std::sin(2.0 * M_PI * cyclesPerOutputFrame * i);
    worst = std::max(worst, static_cast<float>(std::fabs(output[i] - ideal)));
  }
  return worst;
}

TEST_F(VoicePlaybackTest, OneShotBufferStopsAfterItsLastFrame) {
  auto buffer = MakeBuffer(Constant(1000, 16384), 48000, 1);
  ASSERT_EQ(buffer->Play(0), kDsOk);
  uint32_t status = 0;
  ASSERT_EQ(buffer->GetStatus(&status), kDsOk);
  EXPECT_EQ(status, DSBSTATUS_PLAYING);
  StereoFrames out = Render(1500);
  EXPECT_NEAR(out.left[0], 0.5f, 1e-4f);
  EXPECT_NEAR(out.left[999], 0.5f, 1e-4f);
  EXPECT_EQ(out.left[1000], 0.0f);
  EXPECT_EQ(out.left[1499], 0.0f);
  ASSERT_EQ(buffer->GetStatus(&status), kDsOk);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(PlayCursor(*buffer), 0u);

  // Played again, it starts over from the beginning.
  ASSERT_EQ(buffer->Play(0), kDsOk);
  EXPECT_NEAR(Render(10).left[0], 0.5f, 1e-4f);
}

TEST_F(VoicePlaybackTest, PlayCursorAdvancesByFramesAtTheBufferRate) {
  struct Case {
    uint32_t frequencyHz;
    uint32_t renderFrames;
    uint32_t expectedFrames;  // within one frame
  };
  const Case cases[] = {
      {48000, 4800, 4800}, {24000, 4800, 2400}, {96000, 4800, 9600}, {44100, 4800, 4410},
      {11025, 48000, 11025},
      {48000, 50000, 2000},  // wrapped once around the 48000-frame loop
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frequencyHz << " Hz, " << c.renderFrames << " frames");
    auto buffer = MakeBuffer(Constant(48000, 1000), 44100, 1);
    ASSERT_EQ(buffer->SetFrequency(c.frequencyHz), kDsOk);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), kDsOk);
    Render(c.renderFrames);
    uint32_t play = 0, write = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), kDsOk);
    EXPECT_EQ(play % 2, 0u);  // whole frames
    // Resampling, the interpolator still reads the frame before the
    // position, which the play cursor then reports; it reads two ahead.
    const uint32_t lagFrames = c.frequencyHz == 48000 ? 0 : 1;
    EXPECT_NEAR(static_cast<double>(play / 2), c.expectedFrames - lagFrames, 1.0);
    EXPECT_EQ(write, (play + 2 * (2 + lagFrames)) % 96000);
  }
}

// A voice keeps its own rate when the output's changes under it: it plays
// on at its pitch, the same frames per second of output time.
TEST_F(VoicePlaybackTest, PlayingVoicesFollowAChangeOfOutputRate) {
  auto buffer = MakeBuffer(Constant(48000, 1000), 44100, 1);
  ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), kDsOk);
  Render(4800);  // 0.1 s at 48 kHz
  const uint32_t before = PlayCursor(*buffer) / 2;
  EXPECT_NEAR(static_cast<double>(before), 4410.0 - 1.0, 1.0);
  ASSERT_EQ(primary_->SetFormat(MakePcmFormat(24000, 16, 2)), kDsOk);
  Render(2400);  // 0.1 s at 24 kHz
  EXPECT_NEAR(static_cast<double>(PlayCursor(*buffer) / 2 - before), 4410.0, 2.0);
}

TEST_F(VoicePlaybackTest, SetCurrentPositionStopAndResume) {
  auto buffer = MakeBuffer(Constant(4800, 1000), 48000, 1);
  ASSERT_EQ(buffer->SetCurrentPosition(2001), kDsOk);  // rounded down to a whole frame
  EXPECT_EQ(PlayCursor(*buffer), 2000u);
  ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), kDsOk);
  Render(100);
  EXPECT_EQ(PlayCursor(*buffer), 2200u);
  ASSERT_EQ(buffer->Stop(), kDsOk);
  Render(100);
  EXPECT_EQ(PlayCursor(*buffer), 2200u);  // a stopped buffer keeps its cursor
  ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), kDsOk);
  Render(100);
  EXPECT_EQ(PlayCursor(*buffer), 2400u);
}

// A loop of exactly four sine periods, resampled: the output must be the
// continuous sine, with no click where the interpolator reads across the end.
TEST_F(VoicePlaybackTest, LoopsAreGaplessWhenResampled) {
  const uint32_t loopFrames = 400;
  const double cyclesPerFrame = 4.0 / loopFrames;
  for (uint32_t frequency : {48000u, 44100u, 31000u, 60000u}) {
    SCOPED_TRACE(::testing::Message() << frequency << " Hz");
    auto buffer = MakeBuffer(Sine(loopFrames, cyclesPerFrame), 48000, 1);
    ASSERT_EQ(buffer->SetFrequency(frequency), kDsOk);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), kDsOk);
    StereoFrames out = Render(4000);  // many trips round the loop
    EXPECT_LT(DeviationFromSine(out.left, cyclesPerFrame * frequency / 48000.0, 0), 5e-4f);
    ASSERT_EQ(buffer->Stop(), kDsOk);
  }
}

// The engine's streaming: a buffer of two halves, played looping; whenever
// the cursor enters one half, the other is refilled with the sound's next
// frames. The output is the continuous sound, resampled or not.
TEST_F(VoicePlaybackTest, StreamingHalvesPlayContinuously) {
  const uint32_t halfFrames = 480;
  const double cyclesPerFrame = 1.0 / 97.0;  // not aligned with the halves
  for (uint32_t frequency : {48000u, 44100u}) {
    SCOPED_TRACE(::testing::Message() << frequency << " Hz");
    std::vector<int16_t> sound = Sine(20000, cyclesPerFrame);
    auto buffer = MakeBuffer(std::vector<int16_t>(sound.begin(), sound.begin() + 2 * halfFrames), 48000, 1);
    ASSERT_EQ(buffer->SetFrequency(frequency), kDsOk);
    size_t nextSoundFrame = 2 * halfFrames;
    int lastHalf = 0;  // both halves hold sound; the cursor starts in half 0
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), kDsOk);
    StereoFrames all;
    for (int pass = 0; pass < 150; ++pass) {
      StereoFrames out = Render(64);
      all.left.insert(all.left.end(), out.left.begin(), out.left.end());
      const int half = PlayCursor(*buffer) / 2 < halfFrames ? 0 : 1;
      if (half != lastHalf) {
        // The cursor left the other half: refill it.
        const uint32_t freeHalf = 1 - half;
        std::vector<int16_t> next(sound.begin() + nextSoundFrame, sound.begin() + nextSoundFrame + halfFrames);
        Fill(*buffer, next, freeHalf * halfFrames * 2);
        nextSoundFrame += halfFrames;
        lastHalf = half;
      }
    }
    // The first two frames interpolate from the buffer's last frame, which
    // is not the sound's: compare after them.
    EXPECT_LT(DeviationFromSine(all.left, cyclesPerFrame * frequency / 48000.0, 2), 5e-4f);
  }
}

// A 100 kHz buffer heard through a 100 Hz output reads a thousand source
// frames per output frame, more than one gather holds: the mixer splits the
// work and keeps the cursor exact.
TEST_F(VoicePlaybackTest, ExtremeRatiosKeepLevelAndCursor) {
  OpenDevice(100, 16, 2);
  auto buffer = MakeBuffer(Constant(150000, 8192), 100000, 1);
  ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), kDsOk);
  StereoFrames out = Render(100);  // one second
  EXPECT_NEAR(out.left[50], 0.25f, 1e-4f);
  EXPECT_NEAR(PlayCursor(*buffer) / 2.0, 100000.0 - 1, 1.0);  // one frame behind: resampling
}

}  // namespace
}  // namespace tavrik::platform::testing
