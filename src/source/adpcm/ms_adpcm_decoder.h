// Microsoft ADPCM (RIFF WAVE format tag 2): each block opens with, per
// channel, the index of a prediction coefficient pair from the format block,
// the step (delta) and the first two samples; then signed 4-bit codes, high
// nibble first (the left channel's in stereo).
#pragma once

#include <cstdint>

#include "source/adpcm/adpcm_block_decoder.h"
#include "source/container.h"
#include "source/pcm_format.h"

namespace tavrik::source {

class MsAdpcmDecoder final : public AdpcmBlockDecoder {
 public:
  // success is false for a channel count other than 1 or 2, fewer than 2 or
  // an odd number of samples per block (the codes would not fill whole
  // bytes), no coefficient pairs or a table reaching past the format block,
  // an unusable rate, or no memory.
  MsAdpcmDecoder(PcmFormat& format, bool& success, Container& container);

 private:
  bool DecodeBlock(const uint8_t* block, int16_t* const samples[2]) override;
  uint32_t FramesInShortBlock(uint32_t byteCount) const override;

  // Read in place from the container's format block, which outlives us.
  const uint8_t* Coefficients = nullptr;
  uint32_t CoefficientPairCount = 0;
};

}  // namespace tavrik::source
