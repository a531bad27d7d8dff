/*
 * Mixes a frame of three or more Vorbis channels down to stereo with fixed weights per channel.
 * The constructor finds each channel's speaker from the Vorbis order for 3 to 8 channels, or
 * alternates left and right for other counts, then scales each side's weights to sum to 1.
 * MixFrame takes the weighted sums and rounds them to 16-bit samples.
 */
#include "source/vorbis/vorbis_downmix.h"

#include <algorithm>
#include <cmath>

namespace tavrik::source {
namespace {

enum Position { FrontLeft, FrontRight, Centre, SideLeft, SideRight, RearCentre, Lfe };

constexpr float kMinus3dB = 0.70710678f;

// The speaker of each channel, in Vorbis order, for 3 to 8 channels.
constexpr Position kOrder3[] = {FrontLeft, Centre, FrontRight};
constexpr Position kOrder4[] = {FrontLeft, FrontRight, SideLeft, SideRight};
constexpr Position kOrder5[] = {FrontLeft, Centre, FrontRight, SideLeft, SideRight};
constexpr Position kOrder6[] = {FrontLeft, Centre, FrontRight, SideLeft, SideRight, Lfe};
constexpr Position kOrder7[] = {FrontLeft, Centre, FrontRight, SideLeft, SideRight, RearCentre, Lfe};
// Rear left and right share the side weights.
constexpr Position kOrder8[] = {FrontLeft, Centre, FrontRight, SideLeft, SideRight, SideLeft, SideRight, Lfe};

const Position* OrderOf(uint32_t channelCount) {
  switch (channelCount) {
    case 3: return kOrder3;
    case 4: return kOrder4;
    case 5: return kOrder5;
    case 6: return kOrder6;
    case 7: return kOrder7;
    case 8: return kOrder8;
    default: return nullptr;
  }
}

// Centre and sides are taken at -3 dB (0.7071 linear), the rear centre at half to each side, and
// LFE is dropped.
void WeightsOf(Position position, float& left, float& right) {
  switch (position) {
    case FrontLeft: left = 1.0f, right = 0.0f; break;
    case FrontRight: left = 0.0f, right = 1.0f; break;
    case Centre: left = right = kMinus3dB; break;
    case SideLeft: left = kMinus3dB, right = 0.0f; break;
    case SideRight: left = 0.0f, right = kMinus3dB; break;
    case RearCentre: left = right = 0.5f; break;
    case Lfe: left = right = 0.0f; break;
  }
}

// lrintf rounds to the nearest integer, and the clamp saturates a mix just past the int16 limits
// instead of letting it wrap.
int16_t ToSample(float value) { return static_cast<int16_t>(std::clamp(std::lrintf(value), -32768L, 32767L)); }

}  // namespace

VorbisDownmix::VorbisDownmix(uint32_t channelCount) : ChannelCount(channelCount) {
  const Position* order = OrderOf(channelCount);
  // Channels at or past kMaxWeightedChannels get no weight and stay out of the mix.
  const uint32_t weighted = std::min(channelCount, kMaxWeightedChannels);
  float leftSum = 0.0f, rightSum = 0.0f;
  for (uint32_t c = 0; c < weighted; ++c) {
    // Without a known order, even channels go left and odd channels go right at full weight.
    if (order != nullptr) {
      WeightsOf(order[c], LeftWeights[c], RightWeights[c]);
    } else {
      (c % 2 == 0 ? LeftWeights[c] : RightWeights[c]) = 1.0f;
    }
    leftSum += LeftWeights[c];
    rightSum += RightWeights[c];
  }
  // For 5 channels the left sum is 1 + 0.7071 + 0.7071 = 2.4142, giving FL 0.4142 and C and SL
  // 0.2929 each, so full scale on every channel stays at full scale. A side whose sum is 0 is left
  // as it is.
  for (uint32_t c = 0; c < weighted; ++c) {
    if (leftSum > 0.0f) LeftWeights[c] /= leftSum;
    if (rightSum > 0.0f) RightWeights[c] /= rightSum;
  }
}

void VorbisDownmix::MixFrame(const int16_t* frame, int16_t& left, int16_t& right) const {
  float leftMix = 0.0f, rightMix = 0.0f;
  const uint32_t weighted = std::min(ChannelCount, kMaxWeightedChannels);
  for (uint32_t c = 0; c < weighted; ++c) {
    leftMix += LeftWeights[c] * frame[c];
    rightMix += RightWeights[c] * frame[c];
  }
  left = ToSample(leftMix);
  right = ToSample(rightMix);
}

}  // namespace tavrik::source
