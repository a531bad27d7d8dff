// Default play parameters of one sample entry. Same seven 4-byte fields, in
// the same order, as the public SampleDefault record.
#pragma once

#include <cstdint>

namespace tavrik::sample {

struct SampleDefault {
  int32_t SampleGroupID = 0;
  int32_t Priority = 0;         // higher wins when voices are short
  int32_t Frequency = 0;        // Hz
  int32_t Volume = 100;         // percent, 100 = full
  int32_t Pan = 50;             // percent: 0 left, 50 centre, 100 right
  float MinDist = 1.0f;         // 3D distances, in listener units
  float MaxDist = 1000000000.0f;

  friend bool operator==(const SampleDefault&, const SampleDefault&) = default;
};
static_assert(sizeof(SampleDefault) == 28);

// The record a sample keeps: the built-in defaults at the file's rate when
// none is given, else the given record with out-of-range fields replaced.
// Rules that look odd are kept on purpose because saved settings rely on
// them: Pan above 100 means centre, and Volume and Pan have no lower bound.
SampleDefault NormaliseDefault(const SampleDefault* given, uint32_t rateInHz);

}  // namespace tavrik::sample
