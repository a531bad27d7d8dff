/*
 * Checks the mapping between volume percentages and device levels in hundredths of a decibel, with
 * out-of-range input clamped.
 */
#include <gtest/gtest.h>

#include "engine/volume_curve.h"

namespace tavrik::engine {
namespace {

TEST(VolumeCurve, MapsPercentagesToHundredthsOfADecibelAndBack) {
  for (auto [percent, device] : {std::pair{0, -10000}, std::pair{1, -9625}, std::pair{50, -2596},
                                 std::pair{99, -39}, std::pair{100, 0}, std::pair{255, 0}}) {
    EXPECT_EQ(VolumeToDevice(percent), device) << percent;
  }
  // The inverse must give back every percentage from 0 to 100 exactly.
  for (int percent = 0; percent <= 100; ++percent) EXPECT_EQ(DeviceToVolume(VolumeToDevice(percent)), percent);
  EXPECT_EQ(VolumeToDevice(-1), -10000);
  EXPECT_EQ(VolumeToDevice(1000), 0);
}

}  // namespace
}  // namespace tavrik::engine
