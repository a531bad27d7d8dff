// Volume, pan, channel layout and output conversion of 2D voices, rendered
// through the render-on-demand driver.
#include <algorithm>
#include <cmath>

#include "render_fixture.h"

namespace tavrik::platform::testing {
namespace {

constexpr float kTolerance = 2e-4f;  // a little over one 16-bit step
float Db(double hundredths) { return static_cast<float>(std::pow(10.0, hundredths / 2000.0)); }

class Mixer2DTest : public RenderFixture {};

TEST_F(Mixer2DTest, VolumeAndPanFollowTheDecibelLaw) {
  struct Case {
    int32_t volume;
    int32_t pan;
    float left;
    float right;
  };
  const Case cases[] = {
      {0, 0, 0.5f, 0.5f},
      {-600, 0, 0.5f * Db(-600), 0.5f * Db(-600)},
      {0, 2000, 0.5f * Db(-2000), 0.5f},  // right: the left channel is attenuated by 20 dB
      {0, -1000, 0.5f, 0.5f * Db(-1000)},
      {-1200, -600, 0.5f * Db(-1200), 0.5f * Db(-1800)},
      {0, DSBPAN_RIGHT, 0.0f, 0.5f},
      {0, DSBPAN_LEFT, 0.5f, 0.0f},
      {DSBVOLUME_MIN, 0, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "volume " << c.volume << " pan " << c.pan);
    auto buffer = MakeBuffer(Constant(4800, 16384), 48000, 1);
    ASSERT_EQ(buffer->SetVolume(c.volume), kDsOk);
    ASSERT_EQ(buffer->SetPan(c.pan), kDsOk);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), kDsOk);
    StereoFrames out = Render(512);
    // A voice starting from stopped takes its gains at once, from frame 0.
    EXPECT_NEAR(out.left[0], c.left, kTolerance);
    EXPECT_NEAR(out.right[0], c.right, kTolerance);
    EXPECT_NEAR(SettledMean(out.left), c.left, kTolerance);
    EXPECT_NEAR(SettledMean(out.right), c.right, kTolerance);
    ASSERT_EQ(buffer->Stop(), kDsOk);
  }
}

TEST_F(Mixer2DTest, ChangesWhilePlayingRampWithoutSteps) {
  auto buffer = MakeBuffer(Constant(4800, 16384), 48000, 1);
  ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), kDsOk);
  Render(256);
  ASSERT_EQ(buffer->SetVolume(-2000), kDsOk);
  ASSERT_EQ(buffer->SetPan(DSBPAN_RIGHT), kDsOk);
  StereoFrames out = Render(1024);
  float largestStep = 0.0f;
  for (size_t i = 1; i < out.left.size(); ++i)
    largestStep = std::max({largestStep, std::fabs(out.left[i] - out.left[i - 1]),
                            std::fabs(out.right[i] - out.right[i - 1])});
  // From 0.5 to 0.05 and 0: a jump would be 0.45 at once; a ramp of a few
  // milliseconds moves less than 1% of full scale per frame.
  EXPECT_LT(largestStep, 0.01f);
  EXPECT_GT(out.left[0], 0.4f);  // still near the old gain right after the change
  // Settled within 10 ms.
  EXPECT_NEAR(out.left[480], 0.0f, kTolerance);
  EXPECT_NEAR(out.right[480], 0.05f, kTolerance);
}

TEST_F(Mixer2DTest, StereoBuffersKeepTheirChannelsAndVoicesAdd) {
  std::vector<int16_t> stereo;
  for (int i = 0; i < 960; ++i) {
    stereo.push_back(8192);    // left 0.25
    stereo.push_back(-16384);  // right -0.5
  }
  auto first = MakeBuffer(stereo, 48000, 2);
  auto second = MakeBuffer(Constant(960, 3277), 48000, 1);  // mono 0.1
  ASSERT_EQ(first->Play(DSBPLAY_LOOPING), kDsOk);
  ASSERT_EQ(second->Play(DSBPLAY_LOOPING), kDsOk);
  StereoFrames out = Render(512);
  EXPECT_NEAR(SettledMean(out.left), 0.35f, kTolerance);
  EXPECT_NEAR(SettledMean(out.right), -0.4f, kTolerance);
}

// Every 16-bit value comes out as it went in, on both sides, and two voices
// that add beyond full scale are compressed into it instead of wrapping.
TEST_F(Mixer2DTest, SixteenBitOutputIsExactAndClampsAtFullScale) {
  std::vector<int16_t> everyValue;
  for (int v = -32768; v <= 32767; ++v) {
    everyValue.push_back(static_cast<int16_t>(v));
    everyValue.push_back(static_cast<int16_t>(-1 - v));
  }
  const uint32_t frames = static_cast<uint32_t>(everyValue.size() / 2);
  for (int voices : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << voices << " voices");
    std::vector<std::shared_ptr<SoundBuffer>> playing;
    for (int i = 0; i < voices; ++i) {
      playing.push_back(MakeBuffer(everyValue, 48000, 2));
      ASSERT_EQ(playing.back()->Play(0), kDsOk);
    }
    const std::vector<uint8_t> bytes = driver_->Render(frames);
    ASSERT_EQ(bytes.size(), everyValue.size() * 2);
    for (size_t i = 0; i < everyValue.size(); ++i) {
      int16_t sample;
      std::memcpy(&sample, &bytes[2 * i], 2);
      const int sum = voices * everyValue[i];
      if (voices == 1) {
        ASSERT_EQ(sample, sum) << "sample " << i;
      } else {
        // Same sign, no louder than the sum.
        ASSERT_LE(std::abs(sample), std::abs(sum)) << "sample " << i;
        ASSERT_GE(static_cast<int64_t>(sample) * sum, 0) << "sample " << i;
      }
    }
  }
}

TEST_F(Mixer2DTest, MonoSpeakersDownmixAndMasterVolumeScales) {
  std::vector<int16_t> leftOnly;
  for (int i = 0; i < 960; ++i) {
    leftOnly.push_back(13107);  // 0.4
    leftOnly.push_back(0);
  }
  auto buffer = MakeBuffer(leftOnly, 48000, 2);
  ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), kDsOk);

  ASSERT_EQ(device_->SetSpeakerConfig(DSSPEAKER_MONO), kDsOk);
  uint32_t config = 0;
  ASSERT_EQ(device_->GetSpeakerConfig(&config), kDsOk);
  EXPECT_EQ(config, DSSPEAKER_MONO);
  StereoFrames mono = Render(256);
  EXPECT_NEAR(SettledMean(mono.left), 0.2f, kTolerance);
  EXPECT_NEAR(SettledMean(mono.right), 0.2f, kTolerance);

  ASSERT_EQ(device_->SetSpeakerConfig(DSSPEAKER_STEREO), kDsOk);
  ASSERT_EQ(primary_->SetVolume(-600), kDsOk);
  StereoFrames scaled = Render(256);
  EXPECT_NEAR(SettledMean(scaled.left), 0.4f * Db(-600), kTolerance);
  EXPECT_NEAR(SettledMean(scaled.right), 0.0f, kTolerance);
}

TEST_F(Mixer2DTest, EightBitBuffersAndEightBitMonoOutput) {
  OpenDevice(22050, 8, 1);
  WAVEFORMATEX format = MakePcmFormat(22050, 8, 1);
  BufferDescription d;
  d.dwFlags = DSBCAPS_CTRLVOLUME;
  d.dwBufferBytes = 100;
  d.lpwfxFormat = &format;
  std::shared_ptr<SoundBuffer> buffer;
  ASSERT_EQ(device_->CreateSoundBuffer(d, &buffer), kDsOk);
  void* region = nullptr;
  uint32_t regionBytes = 0;
  ASSERT_EQ(buffer->Lock(0, 100, &region, &regionBytes), kDsOk);
  std::memset(region, 0xC0, regionBytes);  // +0.5 in unsigned 8-bit
  ASSERT_EQ(buffer->Unlock(region, regionBytes), kDsOk);
  ASSERT_EQ(buffer->Play(0), kDsOk);
  std::vector<uint8_t> out = driver_->Render(150);
  ASSERT_EQ(out.size(), 150u);
  EXPECT_EQ(out[0], 0xC0);
  EXPECT_EQ(out[99], 0xC0);
  EXPECT_EQ(out[100], 0x80);  // silence after the last frame
}

}  // namespace
}  // namespace tavrik::platform::testing
