// Weights that fold the channels of a surround file into stereo: fronts to
// their own side, centres at -3 dB to both, sides and backs at -3 dB to their
// own side, the back centre at -6 dB to both, LFE left out, the whole matrix
// scaled so that no output can exceed full scale (as FFmpeg's resampler does
// for integer output).
#pragma once

#include <cstdint>
#include <vector>

namespace tavrik::source {

struct StereoWeights {
  double Left = 0;
  double Right = 0;
};

// One pair per channel, for channelCount channels whose speaker positions are
// the set bits of channelMask from the lowest up (WAVE order: bit 0 front
// left, 1 front right, 2 front centre, 3 LFE, 4 back left, 5 back right,
// 6 front left of centre, 7 front right of centre, 8 back centre, 9 side left,
// 10 side right, 11 top centre, 12-17 top front and top back left, centre,
// right). Channels beyond the set bits have no position and go to both sides
// as a centre does.
std::vector<StereoWeights> MakeStereoDownmix(uint32_t channelCount, uint32_t channelMask);

}  // namespace tavrik::source
