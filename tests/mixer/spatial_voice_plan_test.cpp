// How an HRTF voice's filters are made: the spectra blended from the data
// set's kept ones against the transform of the blended taps, and a moved
// source keeping its responses only while the move is too small to hear.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/partitioned_convolver.h"
#include "hrtf/hrtf_data.h"
#include "mixer/spatial_voice.h"
#include "mixer/voice.h"

namespace tavrik::platform::testing {
namespace {

// Every data set in this file is loaded, and every plan made, at this one rate.
constexpr uint32_t kRateHz = 48000;

// A direction from the listener, given as three coordinates.
struct Aim {
  double x, y, z;
};

// Turns azimuth and elevation in degrees into a unit vector. Azimuth 0 and elevation 0 give (0, 0,
// 1), straight ahead on +z. Azimuth 90 gives (1, 0, 0), and elevation 90 gives (0, 1, 0), straight
// up.
Aim Towards(double azimuthDegrees, double elevationDegrees) {
  const double a = azimuthDegrees * M_PI / 180.0;
  const double e = elevationDegrees * M_PI / 180.0;
  return {std::sin(a) * std::cos(e), std::sin(e), std::cos(a) * std::cos(e)};
}

TEST(HrtfSpectraTest, BlendedSpectraAreTheTransformOfTheBlendedTaps) {
  const auto set = HrtfDataSet::ForRate(kRateHz);
  // Without a data set at this rate there is nothing to compare, so the test is skipped rather
  // than failed.
  if (!set) GTEST_SKIP() << "no HRTF data at " << HrtfDataSet::DataPath();
  PartitionedConvolver convolver;
  // On a measurement, between two of a ring, between rings, at the pole.
  const Aim aims[] = {Towards(0, 0), Towards(32.5, 0), Towards(-71, 17), Towards(143, -33), Towards(0, 90)};
  for (const Aim& aim : aims) {
    SCOPED_TRACE(::testing::Message() << aim.x << " " << aim.y << " " << aim.z);
    HrtfFilter taps;
    set->FilterFor(aim.x, aim.y, aim.z, HrtfLength::Full, &taps);
    SpectralFilter expected;
    // The left and right taps go to BuildFilter together, so the expected filter holds both ears
    // from the same full-length response.
    const float* responses[2] = {taps.left.data(), taps.right.data()};
    convolver.BuildFilter(responses, static_cast<uint32_t>(taps.left.size()), &expected);

    SpectralFilter blended;
    // Both delays start at 99 so the checks below prove that SpectraFor wrote them, rather than
    // finding values left there.
    uint32_t delays[2] = {99, 99};
    set->SpectraFor(aim.x, aim.y, aim.z, &blended, delays);
    EXPECT_EQ(delays[0], taps.leftDelayFrames);
    EXPECT_EQ(delays[1], taps.rightDelayFrames);
    ASSERT_EQ(blended.partitionCount, expected.partitionCount);
    ASSERT_EQ(blended.re.size(), expected.re.size());
    // The set keeps its spectra as halves: 11 significant bits.
    float largest = 0.0f;
    // The allowed error is 2^-10 of the largest real part of the expected spectra. It is scaled to
    // the whole filter, not to each bin, so bins near zero are held to the same absolute bound.
    for (float v : expected.re) largest = std::max(largest, std::fabs(v));
    for (size_t k = 0; k < expected.re.size(); ++k) {
      ASSERT_NEAR(blended.re[k], expected.re[k], 0x1p-10f * largest) << "bin " << k;
      ASSERT_NEAR(blended.im[k], expected.im[k], 0x1p-10f * largest) << "bin " << k;
    }
    // The reversed head taps must match within 1e-6, which is far tighter than the bound on the
    // spectra.
    for (int ear = 0; ear < 2; ++ear) {
      ASSERT_EQ(blended.reversedHead[ear].size(), expected.reversedHead[ear].size());
      for (size_t i = 0; i < expected.reversedHead[ear].size(); ++i)
        ASSERT_NEAR(blended.reversedHead[ear][i], expected.reversedHead[ear][i], 1e-6f) << "ear " << ear << " tap " << i;
    }
  }
}

// The thresholds sit between the kept and dropped cases: near 1 degree ahead, up or behind, and
// near 4 degrees at either side.
TEST(SpatialVoicePlanTest, AMovedSourceKeepsItsResponsesOnlyWhileTheMoveIsTooSmallToHear) {
  const auto set = HrtfDataSet::ForRate(kRateHz);
  if (!set) GTEST_SKIP() << "no HRTF data at " << HrtfDataSet::DataPath();
  const struct {
    double fromAzimuth, toAzimuth, toElevation;
    HrtfLength length;
    bool keeps;
  } cases[] = {
      // Ahead a degree is heard; at the side, four.
      {0, 0.9, 0, HrtfLength::Full, true},
      {0, 1.1, 0, HrtfLength::Full, false},
      {0, 0, 0.9, HrtfLength::Light, true},
      {0, 0, 1.1, HrtfLength::Light, false},
      {90, 93.8, 0, HrtfLength::Full, true},
      {90, 94.2, 0, HrtfLength::Full, false},
      {-90, -86.2, 0, HrtfLength::Light, true},
      {-90, -85.8, 0, HrtfLength::Light, false},
      {180, 180.9, 0, HrtfLength::Full, true},
      {180, 181.1, 0, HrtfLength::Full, false},
  };
  const DS3DLISTENER listener = DefaultListener();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fromAzimuth << " to " << c.toAzimuth << ", " << c.toElevation);
    DS3DBUFFER buffer = Default3DBuffer();
    // Each direction is scaled to distance 3, so from one plan to the next only the direction
    // changes.
    auto place = [&](Aim aim) {
      buffer.vPosition.x = static_cast<float>(3.0 * aim.x);
      buffer.vPosition.y = static_cast<float>(3.0 * aim.y);
      buffer.vPosition.z = static_cast<float>(3.0 * aim.z);
    };
    place(Towards(c.fromAzimuth, 0));
    SpatialVoicePlan inForce;
    // The first plan gets no plan in force, so it has nothing it could keep.
    PlanSpatialVoice(buffer, ZoomFxBox{}, listener, false, set.get(), c.length, kRateHz, nullptr, &inForce);
    EXPECT_FALSE(inForce.keepsSources);

    place(Towards(c.toAzimuth, c.toElevation));
    SpatialVoicePlan moved;
    // The first plan is passed as the one in force, and the move decides whether its responses
    // carry over.
    PlanSpatialVoice(buffer, ZoomFxBox{}, listener, false, set.get(), c.length, kRateHz, &inForce, &moved);
    EXPECT_EQ(moved.keepsSources, c.keeps);

    // Other responses never stand in: another length, or none in force.
    const HrtfLength other = c.length == HrtfLength::Full ? HrtfLength::Light : HrtfLength::Full;
    // The move is the same, but the plan in force was made at the other length, so its responses
    // must not be kept.
    PlanSpatialVoice(buffer, ZoomFxBox{}, listener, false, set.get(), other, kRateHz, &inForce, &moved);
    EXPECT_FALSE(moved.keepsSources);
    PlanSpatialVoice(buffer, ZoomFxBox{}, listener, false, set.get(), c.length, kRateHz, nullptr, &moved);
    EXPECT_FALSE(moved.keepsSources);
  }
}

}  // namespace
}  // namespace tavrik::platform::testing
