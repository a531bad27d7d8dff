#include "engine/volume_curve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace tavrik::engine {
namespace {

// The constants are the 32-bit float values the curve was designed with; the
// arithmetic runs in extended precision.
constexpr long double kSlope = static_cast<long double>(0.009f);
constexpr long double kFloor = static_cast<long double>(0.1f);
constexpr long double kInverseScale = 1.1111111405455043L;

std::array<int32_t, kVolumeCurveEntries> BuildTable() {
  std::array<int32_t, kVolumeCurveEntries> table{};
  table[0] = -10000;
  for (int p = 1; p <= 99; ++p) {
    table[p] = static_cast<int32_t>(std::trunc(10000.0L * std::log10(p * kSlope + kFloor)));
  }
  return table;  // 100..255 stay 0: full volume
}

const std::array<int32_t, kVolumeCurveEntries>& Table() {
  static const std::array<int32_t, kVolumeCurveEntries> table = BuildTable();
  return table;
}

}  // namespace

void BuildVolumeCurve() { (void)Table(); }

int32_t VolumeToDevice(int32_t percent) { return Table()[std::clamp(percent, 0, kVolumeCurveEntries - 1)]; }

int32_t DeviceToVolume(int32_t hundredthsDb) {
  const long double linear = std::pow(10.0L, hundredthsDb * 0.0001L);
  return static_cast<int32_t>(std::trunc((linear - kFloor) * 100.0L * kInverseScale));
}

}  // namespace tavrik::engine
