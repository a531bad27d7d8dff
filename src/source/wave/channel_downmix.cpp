#include "source/wave/channel_downmix.h"

#include <algorithm>

namespace tavrik::source {
namespace {

constexpr double kMinus3Db = 0.70710678118654752;  // 1 / sqrt(2)
constexpr double kMinus6Db = 0.5;

constexpr StereoWeights kCentre = {kMinus3Db, kMinus3Db};

// Indexed by WAVE speaker position bit.
constexpr StereoWeights kPositionWeights[] = {
    {1, 0},                  // front left
    {0, 1},                  // front right
    kCentre,                 // front centre
    {0, 0},                  // low frequency
    {kMinus3Db, 0},          // back left
    {0, kMinus3Db},          // back right
    {1, 0},                  // front left of centre
    {0, 1},                  // front right of centre
    {kMinus6Db, kMinus6Db},  // back centre
    {kMinus3Db, 0},          // side left
    {0, kMinus3Db},          // side right
    kCentre,                 // top centre
    {kMinus3Db, 0},          // top front left
    kCentre,                 // top front centre
    {0, kMinus3Db},          // top front right
    {kMinus3Db, 0},          // top back left
    {kMinus6Db, kMinus6Db},  // top back centre
    {0, kMinus3Db},          // top back right
};
constexpr uint32_t kPositionCount = sizeof kPositionWeights / sizeof kPositionWeights[0];

}  // namespace

std::vector<StereoWeights> MakeStereoDownmix(uint32_t channelCount, uint32_t channelMask) {
  std::vector<StereoWeights> weights(channelCount, kCentre);
  uint32_t channel = 0;
  for (uint32_t position = 0; position < 32 && channel < channelCount; ++position) {
    if ((channelMask >> position & 1) == 0) continue;
    weights[channel++] = position < kPositionCount ? kPositionWeights[position] : kCentre;
  }
  double leftSum = 0, rightSum = 0;
  for (const StereoWeights& w : weights) {
    leftSum += w.Left;
    rightSum += w.Right;
  }
  const double largestSum = std::max(leftSum, rightSum);
  if (largestSum > 1) {
    for (StereoWeights& w : weights) {
      w.Left /= largestSum;
      w.Right /= largestSum;
    }
  }
  return weights;
}

}  // namespace tavrik::source
