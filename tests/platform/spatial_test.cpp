// 3D rendering: distance attenuation, cones, equal-power placement in the
// listener's left-handed frame, Doppler, and deferred settings.
#include <cmath>

#include "mixer/spatializer.h"
#include "render_fixture.h"

namespace tavrik::platform::testing {
namespace {

float DbToGain(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }
constexpr float kCentre = 0.70710678f;  // equal power: each side at -3 dB
constexpr float kTolerance = 2e-4f;

TEST(SpatializerTest, DistanceGain) {
  struct Case {
    float distance, minDistance, maxDistance, rolloff;
    bool mute;
    float expected;
  };
  const Case cases[] = {
      {0.5f, 1.0f, 100.0f, 1.0f, false, 1.0f},   // inside the minimum distance
      {1.0f, 1.0f, 100.0f, 1.0f, false, 1.0f},
      {2.0f, 1.0f, 100.0f, 1.0f, false, DbToGain(-20.0 * std::log10(2.0))},  // 6 dB per doubling
      {8.0f, 2.0f, 100.0f, 1.0f, false, 0.25f},
      {4.0f, 1.0f, 100.0f, 2.0f, false, 1.0f / 16.0f},  // rolloff 2: twice the decibels
      {4.0f, 1.0f, 100.0f, 0.5f, false, 0.5f},
      {100.0f, 1.0f, 100.0f, 1.0f, true, 0.01f},   // at the maximum: not muted yet
      {400.0f, 1.0f, 100.0f, 1.0f, false, 0.01f},  // held at its maximum-distance value
      {400.0f, 1.0f, 100.0f, 1.0f, true, 0.0f},    // muted beyond it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "distance " << c.distance << " rolloff " << c.rolloff);
    EXPECT_NEAR(DistanceGain(c.distance, c.minDistance, c.maxDistance, c.rolloff, c.mute), c.expected, 1e-5f);
  }
}

TEST(SpatializerTest, ConeInterpolatesInDecibels) {
  struct Case {
    float angle;
    uint32_t inside, outside;
    int32_t outsideVolume;
    float expected;
  };
  const Case cases[] = {
      {0.0f, 90, 180, -1000, 0.0f},    {45.0f, 90, 180, -1000, 0.0f},   {67.5f, 90, 180, -1000, -500.0f},
      {78.75f, 90, 180, -1000, -750.0f}, {90.0f, 90, 180, -1000, -1000.0f}, {170.0f, 90, 180, -1000, -1000.0f},
      {30.0f, 60, 60, -3000, 0.0f},    {31.0f, 60, 60, -3000, -3000.0f},  // equal angles: a step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "angle " << c.angle);
    EXPECT_NEAR(ConeAttenuationHundredthsDb(c.angle, c.inside, c.outside, c.outsideVolume), c.expected, 1e-3f);
  }
}

TEST(SpatializerTest, EqualPowerPan) {
  const float laterals[] = {-1.0f, -0.5f, 0.0f, 0.3f, 1.0f};
  for (float lateral : laterals) {
    float left, right;
    EqualPowerPan(lateral, &left, &right);
    EXPECT_NEAR(left * left + right * right, 1.0f, 1e-6f);
  }
  float left, right;
  EqualPowerPan(-1.0f, &left, &right);
  EXPECT_NEAR(left, 1.0f, 1e-6f);
  EXPECT_NEAR(right, 0.0f, 1e-6f);
  EqualPowerPan(0.0f, &left, &right);
  EXPECT_NEAR(left, kCentre, 1e-6f);
  EXPECT_NEAR(right, kCentre, 1e-6f);
}

TEST(SpatializerTest, DopplerRatio) {
  struct Case {
    DsVector sourceVelocity, listenerVelocity;
    float distanceFactor, dopplerFactor;
    double expected;
  };
  const double c = kSpeedOfSoundMetresPerSecond;
  // Source at z = 10, listener at the origin.
  const Case cases[] = {
      {{0, 0, -34.33f}, {0, 0, 0}, 1.0f, 1.0f, c / (c - 34.33)},           // source approaching
      {{0, 0, 34.33f}, {0, 0, 0}, 1.0f, 1.0f, c / (c + 34.33)},            // source receding
      {{0, 0, 0}, {0, 0, 34.33f}, 1.0f, 1.0f, (c + 34.33) / c},            // listener approaching
      {{0, 0, -34.33f}, {0, 0, 0}, 1.0f, 2.0f, c / (c - 68.66)},           // Doppler factor 2
      {{0, 0, -34.33f}, {0, 0, 0}, 2.0f, 1.0f, (c / 2) / (c / 2 - 34.33)},  // units of 2 m
      {{50.0f, 0, 0}, {0, 0, 0}, 1.0f, 1.0f, 1.0},                         // crossing: no shift
      {{0, 0, -34.33f}, {0, 0, 0}, 1.0f, 0.0f, 1.0},                       // Doppler off
  };
  for (const Case& k : cases) {
    EXPECT_NEAR(DopplerRatio({0, 0, 10}, k.sourceVelocity, {0, 0, 0}, k.listenerVelocity, k.distanceFactor,
                             k.dopplerFactor),
                k.expected, 1e-6);
  }
  // At or beyond the speed of sound the shift stays finite and within 1/32
  // and 32, however absurd the speeds, with the sense of the movement.
  struct Extreme {
    DsVector sourceVelocity, listenerVelocity;
    double expected;
  };
  const Extreme extremes[] = {
      {{0, 0, -1000}, {0, 0, 0}, 16.0},                // source approaching past the speed of sound
      {{0, 0, -3e38f}, {0, 0, 0}, 16.0},               //
      {{0, 0, 3e38f}, {0, 0, 0}, 0.5},                 // source receding
      {{0, 0, 0}, {0, 0, -3e38f}, 1.0 / 16.0},         // listener receding
      {{0, 0, 0}, {0, 0, 3e38f}, 2.0},                 // listener approaching
      {{0, 0, 3e38f}, {0, 0, -3e38f}, 1.0 / 32.0},     // both receding
      {{0, 0, -3e38f}, {0, 0, 3e38f}, 32.0},           // both approaching
      {{3e38f, 3e38f, 0}, {-3e38f, 0, 0}, 1.0},        // crossing
  };
  for (const Extreme& k : extremes) {
    EXPECT_NEAR(DopplerRatio({0, 0, 10}, k.sourceVelocity, {0, 0, 0}, k.listenerVelocity, 1.0f, 10.0f), k.expected,
                1e-9);
  }
}

class Spatial3DTest : public RenderFixture {
 protected:
  std::shared_ptr<SoundBuffer> Play3D(const DsVector& position, uint32_t extraFlags = 0) {
    buffer_ = MakeBuffer(Constant(4800, 16384), 48000, 1, DSBCAPS_CTRL3D | extraFlags);
    buffer3D_ = buffer_->Query3DBuffer();
    EXPECT_TRUE(buffer3D_);
    EXPECT_EQ(buffer3D_->SetPosition(position.x, position.y, position.z, DS3D_IMMEDIATE), kDsOk);
    EXPECT_EQ(buffer_->Play(DSBPLAY_LOOPING), kDsOk);
    return buffer_;
  }
  void ExpectGains(float left, float right) {
    StereoFrames out = Render(512);
    EXPECT_NEAR(SettledMean(out.left), 0.5f * left, kTolerance);
    EXPECT_NEAR(SettledMean(out.right), 0.5f * right, kTolerance);
  }
  std::shared_ptr<SoundBuffer> buffer_;
  std::shared_ptr<Buffer3D> buffer3D_;
};

TEST_F(Spatial3DTest, GainsAtDistancesAndDirections) {
  struct Case {
    DsVector position;
    float left, right;
  };
  const Case cases[] = {
      {{0, 0, 0.5f}, kCentre, kCentre},                 // ahead, inside the minimum distance
      {{0, 0, 2}, 0.5f * kCentre, 0.5f * kCentre},      // 6 dB down at twice the minimum distance
      {{0, 0, -8}, kCentre / 8, kCentre / 8},           // behind: still centred
      {{3, 0, 0}, 0.0f, 1.0f / 3},                      // x is to the right
      {{-2, 0, 0}, 0.5f, 0.0f},
      {{1, 0, 1}, std::cos(float(M_PI) * (1 + float(M_SQRT1_2)) / 4) / float(M_SQRT2),
       std::sin(float(M_PI) * (1 + float(M_SQRT1_2)) / 4) / float(M_SQRT2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.position.x << "," << c.position.y << "," << c.position.z);
    Play3D(c.position);
    ExpectGains(c.left, c.right);
    buffer_->Stop();
  }
}

TEST_F(Spatial3DTest, ListenerOrientationAndHeadRelativeMode) {
  // Facing -x with y up: right is +z, so a source at +z is on the right.
  ASSERT_EQ(listener_->SetOrientation(-1, 0, 0, 0, 1, 0, DS3D_IMMEDIATE), kDsOk);
  Play3D({0, 0, 2});
  ExpectGains(0.0f, 0.5f);
  buffer_->Stop();

  // Head-relative: placed in the listener's own frame, wherever it is.
  ASSERT_EQ(listener_->SetPosition(100, 0, 0, DS3D_IMMEDIATE), kDsOk);
  Play3D({-1, 0, 0});
  ASSERT_EQ(buffer3D_->SetMode(DS3DMODE_HEADRELATIVE, DS3D_IMMEDIATE), kDsOk);
  ExpectGains(1.0f, 0.0f);
  ASSERT_EQ(buffer3D_->SetMode(DS3DMODE_DISABLE, DS3D_IMMEDIATE), kDsOk);
  ExpectGains(1.0f, 1.0f);  // no 3D processing: centred at full gain
}

TEST_F(Spatial3DTest, MaximumDistanceHoldsOrMutes) {
  for (bool mute : {false, true}) {
    Play3D({0, 0, 50}, mute ? DSBCAPS_MUTE3DATMAXDISTANCE : 0);
    ASSERT_EQ(buffer3D_->SetMaxDistance(10, DS3D_IMMEDIATE), kDsOk);
    ExpectGains(mute ? 0.0f : kCentre / 10, mute ? 0.0f : kCentre / 10);
    buffer_->Stop();
  }
}

TEST_F(Spatial3DTest, ConeAttenuatesBehindTheSource) {
  Play3D({0, 0, 1});
  // Facing away from the listener, who is 180 degrees off the axis.
  ASSERT_EQ(buffer3D_->SetConeOrientation(0, 0, 1, DS3D_IMMEDIATE), kDsOk);
  ASSERT_EQ(buffer3D_->SetConeAngles(90, 180, DS3D_IMMEDIATE), kDsOk);
  ASSERT_EQ(buffer3D_->SetConeOutsideVolume(-2000, DS3D_IMMEDIATE), kDsOk);
  ExpectGains(0.1f * kCentre, 0.1f * kCentre);
  // Facing the listener.
  ASSERT_EQ(buffer3D_->SetConeOrientation(0, 0, -1, DS3D_IMMEDIATE), kDsOk);
  ExpectGains(kCentre, kCentre);
  // Listener 67.5 degrees off the axis: halfway between the cones, -10 dB.
  ASSERT_EQ(buffer3D_->SetConeOrientation(std::sin(67.5f * float(M_PI) / 180), 0,
                                          -std::cos(67.5f * float(M_PI) / 180), DS3D_IMMEDIATE),
            kDsOk);
  ExpectGains(DbToGain(-10.0) * kCentre, DbToGain(-10.0) * kCentre);
}

TEST_F(Spatial3DTest, DopplerShiftsThePlayRate) {
  // A 44100 Hz source approaching at a tenth of the speed of sound.
  auto buffer = MakeBuffer(Constant(48000, 1000), 44100, 1, DSBCAPS_CTRL3D);
  auto buffer3D = buffer->Query3DBuffer();
  ASSERT_EQ(buffer3D->SetPosition(0, 0, 10, DS3D_IMMEDIATE), kDsOk);
  ASSERT_EQ(buffer3D->SetVelocity(0, 0, -34.33f, DS3D_IMMEDIATE), kDsOk);
  ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), kDsOk);
  Render(4800);
  const double expectedFrames = 4410.0 * kSpeedOfSoundMetresPerSecond / (kSpeedOfSoundMetresPerSecond - 34.33);
  EXPECT_NEAR(PlayCursor(*buffer) / 2.0, expectedFrames, 1.0);
}

TEST_F(Spatial3DTest, DeferredSettingsWaitForTheCommit) {
  Play3D({0, 0, 1});
  ExpectGains(kCentre, kCentre);

  ASSERT_EQ(buffer3D_->SetPosition(4, 0, 0, DS3D_DEFERRED), kDsOk);
  ASSERT_EQ(listener_->SetRolloffFactor(2.0f, DS3D_DEFERRED), kDsOk);
  DS3DBUFFER params{};
  params.dwSize = sizeof(params);
  ASSERT_EQ(buffer3D_->GetAllParameters(&params), kDsOk);
  EXPECT_EQ(params.vPosition.x, 4.0f);  // the getter already answers the new value
  ExpectGains(kCentre, kCentre);        // but the output has not changed

  // An immediate setting goes live on its own; the deferred ones still wait.
  ASSERT_EQ(buffer3D_->SetMinDistance(2.0f, DS3D_IMMEDIATE), kDsOk);
  ExpectGains(kCentre, kCentre);

  ASSERT_EQ(listener_->CommitDeferredSettings(), kDsOk);
  ExpectGains(0.0f, 0.25f);  // right, (2/4)^2
}

TEST_F(Spatial3DTest, StereoThreeDBufferIsPlacedAsOnePoint) {
  std::vector<int16_t> stereo;
  for (int i = 0; i < 960; ++i) {
    stereo.push_back(16384);
    stereo.push_back(0);
  }
  auto buffer = MakeBuffer(stereo, 48000, 2, DSBCAPS_CTRL3D);
  auto buffer3D = buffer->Query3DBuffer();
  ASSERT_EQ(buffer3D->SetPosition(1, 0, 0, DS3D_IMMEDIATE), kDsOk);
  ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), kDsOk);
  StereoFrames out = Render(512);
  EXPECT_NEAR(SettledMean(out.left), 0.0f, kTolerance);
  EXPECT_NEAR(SettledMean(out.right), 0.25f, kTolerance);
}

}  // namespace
}  // namespace tavrik::platform::testing
