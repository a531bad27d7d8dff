#include "source/adpcm/ms_adpcm_decoder.h"

#include <algorithm>
#include <cstdint>

#include "source/wave/wave_format.h"

namespace tavrik::source {
namespace {

constexpr uint32_t kSamplesPerBlockOffset = 18;
constexpr uint32_t kPairCountOffset = 20;
constexpr uint32_t kPairsOffset = 22;
constexpr uint32_t kBytesPerPair = 4;
constexpr uint32_t kHeaderBytesPerChannel = 7;

constexpr int32_t kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                     768, 614, 512, 409, 307, 230, 230, 230};
constexpr int32_t kMinDelta = 16;
// Damaged blocks can grow the delta by up to 3x per sample; capped where the
// product with any code still fits 32 bits comfortably (FFmpeg caps there).
constexpr int32_t kMaxDelta = INT32_MAX / 768;

int16_t LoadInt16(const uint8_t* bytes) { return static_cast<int16_t>(LoadLe16(bytes)); }

struct ChannelState {
  int32_t Coef1;
  int32_t Coef2;
  int32_t Delta;
  int32_t Sample1;  // newest
  int32_t Sample2;

  int16_t Expand(uint32_t nibble) {
    const int32_t code = nibble >= 8 ? static_cast<int32_t>(nibble) - 16 : static_cast<int32_t>(nibble);
    // Arithmetic shift of the signed prediction.
    const int64_t predicted = ((int64_t{Sample1} * Coef1 + int64_t{Sample2} * Coef2) >> 8) + int64_t{code} * Delta;
    const int32_t sample = static_cast<int32_t>(std::clamp<int64_t>(predicted, -32768, 32767));
    const int64_t adapted = (int64_t{kAdaptation[nibble]} * Delta) >> 8;
    Delta = static_cast<int32_t>(std::clamp<int64_t>(adapted, kMinDelta, kMaxDelta));
    Sample2 = Sample1;
    Sample1 = sample;
    return static_cast<int16_t>(sample);
  }
};

}  // namespace

MsAdpcmDecoder::MsAdpcmDecoder(PcmFormat& format, bool& success, Container& container)
    : AdpcmBlockDecoder(container) {
  success = false;
  const uint8_t* formatBlock = container.GetFormat();
  if (formatBlock == nullptr) return;
  const uint32_t channelCount = LoadLe16(formatBlock + kChannelCountOffset);
  const uint32_t samplesPerBlock = LoadLe16(formatBlock + kSamplesPerBlockOffset);
  CoefficientPairCount = LoadLe16(formatBlock + kPairCountOffset);
  Coefficients = formatBlock + kPairsOffset;
  if (channelCount != 1 && channelCount != 2) return;
  // Two header samples, then one byte per two codes: an odd count would need
  // half a byte more than the block holds.
  if (samplesPerBlock < 2 || samplesPerBlock % 2 != 0) return;
  if (CoefficientPairCount == 0 || kPairsOffset + CoefficientPairCount * kBytesPerPair > kFormatBlockSize) return;
  const uint32_t blockSizeInBytes = channelCount * (((samplesPerBlock - 2) >> 1) + kHeaderBytesPerChannel);
  success = Start(format, channelCount, samplesPerBlock, blockSizeInBytes,
                  LoadLe32(formatBlock + kSampleRateOffset));
}

bool MsAdpcmDecoder::DecodeBlock(const uint8_t* block, int16_t* const samples[2]) {
  // Mono header: index, delta, sample1, sample2. Stereo: the same fields
  // interleaved, left then right: two indices, two deltas, ...
  ChannelState states[2];
  for (uint32_t channel = 0; channel < ChannelCount; ++channel) {
    const uint32_t pairIndex = block[channel];
    if (pairIndex >= CoefficientPairCount) return false;
    const uint8_t* pair = Coefficients + pairIndex * kBytesPerPair;
    const uint8_t* fields = block + ChannelCount + 2 * channel;
    states[channel] = {LoadInt16(pair), LoadInt16(pair + 2), LoadInt16(fields), LoadInt16(fields + 2 * ChannelCount),
                       LoadInt16(fields + 4 * ChannelCount)};
  }
  for (uint32_t channel = 0; channel < ChannelCount; ++channel) {
    samples[channel][0] = static_cast<int16_t>(states[channel].Sample2);
    samples[channel][1] = static_cast<int16_t>(states[channel].Sample1);
  }

  const uint8_t* codes = block + ChannelCount * kHeaderBytesPerChannel;
  if (ChannelCount == 1) {
    for (uint32_t i = 0; i < (SamplesPerBlock - 2) / 2; ++i) {
      samples[0][2 + 2 * i] = states[0].Expand(codes[i] >> 4);
      samples[0][3 + 2 * i] = states[0].Expand(codes[i] & 0x0F);
    }
  } else {
    for (uint32_t i = 0; i < SamplesPerBlock - 2; ++i) {
      samples[0][2 + i] = states[0].Expand(codes[i] >> 4);
      samples[1][2 + i] = states[1].Expand(codes[i] & 0x0F);
    }
  }
  return true;
}

// A short block still opens with its whole header (two frames); every byte
// after it holds one frame of stereo or two of mono.
uint32_t MsAdpcmDecoder::FramesInShortBlock(uint32_t byteCount) const {
  const uint32_t headerBytes = ChannelCount * kHeaderBytesPerChannel;
  if (byteCount < headerBytes) return 0;
  return 2 + (byteCount - headerBytes) * 2 / ChannelCount;
}

}  // namespace tavrik::source
