/*
 * Builds a sample's stored default record, filling in or clamping fields of the caller's record.
 */
#include "sample/sample_default.h"

namespace tavrik::sample {

SampleDefault NormaliseDefault(const SampleDefault* given, uint32_t rateInHz) {
  const int32_t rate = static_cast<int32_t>(rateInHz);
  SampleDefault result;
  if (given == nullptr) {
    result.Frequency = rate;
    return result;
  }
  result = *given;
  // Frequency 0 takes the file's rate; other values are clamped to 100..100000, so 50 becomes 100
  // and 200000 becomes 100000.
  if (result.Frequency == 0) {
    result.Frequency = rate;
  } else if (result.Frequency < 100) {
    result.Frequency = 100;
  } else if (result.Frequency > 100000) {
    result.Frequency = 100000;
  }
  if (result.Volume > 100) result.Volume = 100;
  if (result.Pan > 100) result.Pan = 50;
  // "Not greater than 0" also catches NaN.
  if (!(result.MinDist > 0.0f)) result.MinDist = 1.0f;
  if (!(result.MaxDist > 0.0f)) result.MaxDist = 1000000000.0f;
  return result;
}

}  // namespace tavrik::sample
