// IMA ADPCM (RIFF WAVE format tag 0x11): blocks of 1 + 8k samples per
// channel, each block opening with the channel's first sample and step index,
// then 4-bit codes, low nibble first, in runs of 4 bytes (8 samples) per
// channel.
#pragma once

#include <cstdint>

#include "source/adpcm/adpcm_block_decoder.h"
#include "source/container.h"
#include "source/pcm_format.h"

namespace tavrik::source {

class ImaAdpcmDecoder final : public AdpcmBlockDecoder {
 public:
  // success is false for a channel count other than 1 or 2, samples per block
  // that are not 1 + a multiple of 8, an unusable rate, or no memory.
  ImaAdpcmDecoder(PcmFormat& format, bool& success, Container& container);

 private:
  bool DecodeBlock(const uint8_t* block, int16_t* const samples[2]) override;
  uint32_t FramesInShortBlock(uint32_t byteCount) const override;
};

}  // namespace tavrik::source
