// The listener and 3D exports heard through our mixer on the render-on-demand
// driver: the balance follows the listener's place and heading, the rolloff
// and Doppler factors change level and pitch, and a voice beyond its
// maximum distance falls silent and returns.
#include <gtest/gtest.h>
#include <tavrik/tavrik.h>

#include "mixer/spatializer.h"
#include "space_fixture.h"

namespace tavrik {
namespace {

using namespace tavrik::platform;
using testing::SpaceTest;

constexpr int16_t kLevel = 10000;
constexpr uint32_t kSoundFrames = 16000;  // short enough for one static buffer that loops

struct Balance {
  double left, right;
};

class SpaceRender : public SpaceTest {
 protected:
  void Open() {
    UseRenderDriver();
    InitParams params{};
    ASSERT_EQ(TAVRIK_Init(&params), 1);
  }
  int32_t LoopingVoice(engine::Vector3 position, std::optional<engine::Vector3> velocity = std::nullopt,
                       float maxDistance = 1000.0f) {
    engine::VoiceRequest request = Request(LoadConstantSound(kSoundFrames, kLevel), 1, 1);
    request.position = position;
    request.velocity = velocity;
    request.maxDistance = maxDistance;
    const engine::CreateResult created = Play3D(request);
    EXPECT_TRUE(created.Succeeded());
    return static_cast<int32_t>(created.handle);
  }
  // The mean of each side over the second half of frameCount rendered
  // frames, once any change of gain has settled, relative to the sound's level.
  Balance Hear(uint32_t frameCount = 2048) {
    const std::vector<uint8_t> bytes = render_->Render(frameCount);
    Balance sum{0.0, 0.0};
    const uint32_t from = frameCount / 2;
    for (uint32_t i = from; i < frameCount; ++i) {
      sum.left += static_cast<int16_t>(bytes[i * 4] | (bytes[i * 4 + 1] << 8));
      sum.right += static_cast<int16_t>(bytes[i * 4 + 2] | (bytes[i * 4 + 3] << 8));
    }
    const double n = static_cast<double>(frameCount - from) * kLevel;
    return {sum.left / n, sum.right / n};
  }
  uint32_t CursorFrames(int32_t voice) {
    uint32_t play = 0, write = 0;
    EXPECT_EQ(Slot(static_cast<uint32_t>(voice)).buffer->GetCurrentPosition(&play, &write), kDsOk);
    return play / 2;
  }
};

TEST_F(SpaceRender, BalanceFollowsTheListenersPlaceAndHeading) {
  Open();
  LoopingVoice({2, 0, 0});
  // Facing +z with y up, +x is on the right.
  Balance heard = Hear();
  EXPECT_NEAR(heard.right, 0.5, 0.01);
  EXPECT_NEAR(heard.left, 0.0, 0.01);

  const Vector3 beyond{4, 0, 0};
  ASSERT_EQ(TAVRIK_Listener_SetPosition(&beyond), 1);
  heard = Hear();
  EXPECT_NEAR(heard.left, 0.5, 0.01) << "the voice is now on the listener's left";
  EXPECT_NEAR(heard.right, 0.0, 0.01);

  const Vector3 origin{0, 0, 0}, back{0, 0, -1}, up{0, 1, 0};
  ASSERT_EQ(TAVRIK_Listener_SetParameters(&origin, &back, &up, nullptr), 1);
  heard = Hear();
  EXPECT_NEAR(heard.left, 0.5, 0.01) << "turned round, +x is on the left";
  EXPECT_NEAR(heard.right, 0.0, 0.01);
}

TEST_F(SpaceRender, RolloffFactorScalesTheDistanceAttenuation) {
  Open();
  LoopingVoice({0, 0, 4});
  const Balance one = Hear();
  EXPECT_NEAR(one.left, 0.70710678 / 4, 0.005) << "6 dB per doubling beyond the minimum distance of 1";
  ASSERT_EQ(TAVRIK_Listener_SetRolloffFactor(2.0f), 1);
  const Balance two = Hear();
  EXPECT_NEAR(two.left / one.left, 0.25, 0.01) << "twice the decibels";
  EXPECT_NEAR(two.right / one.right, 0.25, 0.01);
}

TEST_F(SpaceRender, DopplerFactorScalesThePitchShift) {
  Open();
  const double c = kSpeedOfSoundMetresPerSecond;
  const int32_t voice = LoopingVoice({0, 0, 10}, engine::Vector3{0, 0, -34.33f});
  struct Case {
    float factor;
    double ratio;
  };
  const Case cases[] = {{1.0f, c / (c - 34.33)}, {2.0f, c / (c - 68.66)}, {0.5f, c / (c - 17.165)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.factor);
    ASSERT_EQ(TAVRIK_Listener_SetDopplerFactor(k.factor), 1);
    (void)render_->Render(64);  // the new rate takes hold
    const uint32_t before = CursorFrames(voice);
    (void)render_->Render(4410);
    const uint32_t advanced = (CursorFrames(voice) + kSoundFrames - before) % kSoundFrames;
    EXPECT_NEAR(advanced, 4410.0 * k.ratio, 2.0);
  }
}

TEST_F(SpaceRender, VoiceBeyondItsMaximumDistanceFallsSilentAndReturns) {
  Open();
  const int32_t voice = LoopingVoice({0, 0, 5}, std::nullopt, 10.0f);
  EXPECT_GT(Hear().left, 0.05);

  const Vector3 far{0, 0, 20}, near{0, 0, 5};
  ASSERT_EQ(TAVRIK_Channel_Set3DPosition(voice, &far), 1);
  Pass();
  EXPECT_NEAR(Hear().left, 0.0, 1e-4);
  EXPECT_EQ(Slot(static_cast<uint32_t>(voice)).State(), engine::status::kPlaying) << "silent, still playing";

  ASSERT_EQ(TAVRIK_Channel_Set3DPosition(voice, &near), 1);
  Pass();
  EXPECT_NEAR(Hear().left, 0.70710678 / 5, 0.005);
}

}  // namespace
}  // namespace tavrik
