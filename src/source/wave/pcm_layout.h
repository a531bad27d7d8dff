// How the samples of an uncompressed RIFF WAVE file are laid out: format tags
// 1 (integer PCM), 3 (IEEE float) and 0xFFFE (extensible, with an integer PCM
// or IEEE float subformat). Read and checked once, at detection, so that the
// decoders never meet a layout they cannot serve.
#pragma once

#include <cstdint>
#include <optional>

#include "source/pcm_format.h"
#include "source/wave/wave_container.h"

namespace tavrik::source {

enum class SampleEncoding : uint8_t {
  UnsignedInteger,  // 8-bit, silence 0x80
  SignedInteger,    // 16, 24 and 32 bits
  Float,            // IEEE 754, 32 and 64 bits, full scale +-1.0
};

struct PcmLayout {
  SampleEncoding Encoding = SampleEncoding::SignedInteger;
  uint16_t ChannelCount = 0;
  uint16_t BytesPerSample = 0;  // the container width: 1, 2, 3, 4 or 8
  // Speaker positions of the channels in WAVE order (bit 0 front left, bit 1
  // front right, ...), one set bit per channel from the lowest up; channels
  // beyond the set bits have no position. From an extensible header, else
  // the first ChannelCount positions.
  uint32_t ChannelMask = 0;
  uint32_t SampleRateHz = 0;

  uint32_t BytesPerFrame() const { return uint32_t{ChannelCount} * BytesPerSample; }
  // 8-bit and 16-bit mono and stereo files read straight from the data.
  bool IsPlainPcm() const {
    return ChannelCount <= 2 && ((Encoding == SampleEncoding::UnsignedInteger && BytesPerSample == 1) ||
                                 (Encoding == SampleEncoding::SignedInteger && BytesPerSample == 2));
  }
};

// The layout of the container's format block, or none when the tag is not one
// of the three, or the file cannot be decoded faithfully: a width other than
// 8, 16, 24 or 32 bits (32 or 64 for float), no channels, a rate of 0 or
// above kMaxSampleRateHz, a block alignment other than channels x width, an
// extensible header that is cut short or names another subformat.
std::optional<PcmLayout> ReadPcmLayout(const WaveContainer& container);

// For people: "RIFF WAVE PCM 24-bit", "RIFF WAVE IEEE float 32-bit".
const char* PcmLayoutName(const PcmLayout& layout);

}  // namespace tavrik::source
