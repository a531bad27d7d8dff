#include "source/wave/pcm_layout.h"

#include <bit>
#include <cstring>

namespace tavrik::source {
namespace {

// The extension of WAVE_FORMAT_EXTENSIBLE after cbSize: valid bits (2 bytes),
// channel mask (4), subformat GUID (16), whose first two bytes are the format
// tag of the samples and whose other fourteen are fixed.
constexpr uint16_t kExtensibleExtensionSize = 22;
constexpr uint32_t kChannelMaskOffset = kExtensionOffset + 2;
constexpr uint32_t kSubFormatOffset = kExtensionOffset + 6;
constexpr uint8_t kSubFormatGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// WAVE speaker positions run from bit 0 to bit 17.
constexpr uint32_t kSpeakerPositionCount = 18;

uint32_t FirstPositions(uint32_t channelCount) {
  return channelCount >= kSpeakerPositionCount ? (1u << kSpeakerPositionCount) - 1 : (1u << channelCount) - 1;
}

std::optional<SampleEncoding> EncodingOf(uint16_t sampleTag, uint16_t bitsPerSample) {
  if (sampleTag == kFormatTagPcm) {
    if (bitsPerSample == 8) return SampleEncoding::UnsignedInteger;
    if (bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32) return SampleEncoding::SignedInteger;
  } else if (sampleTag == kFormatTagIeeeFloat) {
    if (bitsPerSample == 32 || bitsPerSample == 64) return SampleEncoding::Float;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PcmLayout> ReadPcmLayout(const WaveContainer& container) {
  const uint8_t* block = container.GetFormat();
  uint16_t sampleTag = container.GetFormatTag();
  const uint16_t bitsPerSample = container.GetBitsPerSample();
  const uint16_t channelCount = container.GetChannelCount();
  uint32_t channelMask = 0;
  if (sampleTag == kFormatTagExtensible) {
    if (LoadLe16(block + kExtensionSizeOffset) < kExtensibleExtensionSize) return std::nullopt;
    if (std::memcmp(block + kSubFormatOffset + 2, kSubFormatGuidTail, sizeof kSubFormatGuidTail) != 0) {
      return std::nullopt;
    }
    sampleTag = LoadLe16(block + kSubFormatOffset);
    channelMask = LoadLe32(block + kChannelMaskOffset);
  } else if (sampleTag != kFormatTagPcm && sampleTag != kFormatTagIeeeFloat) {
    return std::nullopt;
  }

  const std::optional<SampleEncoding> encoding = EncodingOf(sampleTag, bitsPerSample);
  if (!encoding || channelCount == 0 || !IsUsableSampleRate(container.GetSampleRate())) return std::nullopt;
  PcmLayout layout;
  layout.Encoding = *encoding;
  layout.ChannelCount = channelCount;
  layout.BytesPerSample = static_cast<uint16_t>(bitsPerSample / 8);
  layout.SampleRateHz = container.GetSampleRate();
  // A block alignment that disagrees leaves no way to tell where frames start.
  if (container.GetBlockAlign() != layout.BytesPerFrame()) return std::nullopt;
  // Files without a mask (plain PCM and float, or a mask of 0) put their
  // channels at the first positions in WAVE order, as 5.1 files do.
  layout.ChannelMask = channelMask != 0 ? channelMask : FirstPositions(channelCount);
  return layout;
}

const char* PcmLayoutName(const PcmLayout& layout) {
  if (layout.Encoding == SampleEncoding::Float) {
    return layout.BytesPerSample == 4 ? "RIFF WAVE IEEE float 32-bit" : "RIFF WAVE IEEE float 64-bit";
  }
  switch (layout.BytesPerSample) {
    case 1:
      return "RIFF WAVE PCM 8-bit";
    case 2:
      return "RIFF WAVE PCM 16-bit";
    case 3:
      return "RIFF WAVE PCM 24-bit";
    default:
      return "RIFF WAVE PCM 32-bit";
  }
}

}  // namespace tavrik::source
