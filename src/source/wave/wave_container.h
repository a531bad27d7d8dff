// The RIFF WAVE container: walks every chunk of the file, keeps the last
// "fmt " chunk as the format block and the last "data" chunk as the data
// window.
#pragma once

#include <cstdint>

#include "source/container.h"

namespace tavrik::source {

class WaveContainer : public Container {
 public:
  // Over a reader standing at position 0. A file that is not RIFF WAVE keeps
  // an all-zero format block (tag 0).
  explicit WaveContainer(SourceReader& source);

  const uint8_t* GetFormat() const override { return FormatBlock; }

  // Little-endian fields of the format block.
  uint16_t GetFormatTag() const { return ReadUint16(0); }
  uint16_t GetChannelCount() const { return ReadUint16(2); }
  uint16_t GetBlockAlign() const { return ReadUint16(12); }
  uint16_t GetBitsPerSample() const { return ReadUint16(14); }

 private:
  // The whole block is zero until a "fmt " chunk is read, so extensions that
  // a short chunk leaves out read as zero rather than as stale memory.
  uint8_t FormatBlock[kFormatBlockSize] = {};

  void WalkChunks();
  uint16_t ReadUint16(uint32_t offset) const {
    return static_cast<uint16_t>(FormatBlock[offset] | (FormatBlock[offset + 1] << 8));
  }
};

}  // namespace tavrik::source
