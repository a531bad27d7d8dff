// The RIFF WAVE container: walks every chunk of the file, keeps the last
// "fmt " chunk as the format block and the last "data" chunk as the data
// window, cut at the end of the file.
#pragma once

#include <cstdint>

#include "source/container.h"
#include "source/wave/wave_format.h"

namespace tavrik::source {

class WaveContainer : public Container {
 public:
  // Over a reader standing at position 0. A file that is not RIFF WAVE keeps
  // an all-zero format block (tag 0).
  explicit WaveContainer(SourceReader& source);

  const uint8_t* GetFormat() const override { return FormatBlock; }

  // True when the file begins with a RIFF WAVE header, whatever its chunks.
  bool IsRiffWave() const { return RiffWave; }

  // Little-endian fields of the format block.
  uint16_t GetFormatTag() const { return LoadLe16(FormatBlock + kFormatTagOffset); }
  uint16_t GetChannelCount() const { return LoadLe16(FormatBlock + kChannelCountOffset); }
  uint32_t GetSampleRate() const { return LoadLe32(FormatBlock + kSampleRateOffset); }
  uint16_t GetBlockAlign() const { return LoadLe16(FormatBlock + kBlockAlignOffset); }
  uint16_t GetBitsPerSample() const { return LoadLe16(FormatBlock + kBitsPerSampleOffset); }

 private:
  // The whole block is zero until a "fmt " chunk is read, so extensions that
  // a short chunk leaves out read as zero rather than as stale memory.
  uint8_t FormatBlock[kFormatBlockSize] = {};
  bool RiffWave = false;

  void WalkChunks();
  void DeriveMissingBlockAlign();
};

}  // namespace tavrik::source
