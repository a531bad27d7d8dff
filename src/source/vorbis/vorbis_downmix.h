// Mixing Vorbis streams of more than two channels down to stereo, with the
// usual weights for the channel order Vorbis defines: centre and surrounds at
// -3 dB, the rear centre at -6 dB into each side, the LFE channel dropped.
// Each side's weights are scaled to sum to 1 so a full-scale source cannot
// clip.
#pragma once

#include <cstdint>

namespace tavrik::source {

class VorbisDownmix {
 public:
  // Any channel count from 3 up. Beyond 8 there is no defined order: the
  // first eight channels alternate left and right and the rest are dropped.
  explicit VorbisDownmix(uint32_t channelCount);

  // One frame of channelCount samples to a stereo pair.
  void MixFrame(const int16_t* frame, int16_t& left, int16_t& right) const;

 private:
  static constexpr uint32_t kMaxWeightedChannels = 8;
  uint32_t ChannelCount;
  float LeftWeights[kMaxWeightedChannels] = {};
  float RightWeights[kMaxWeightedChannels] = {};
};

}  // namespace tavrik::source
