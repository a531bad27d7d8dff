// Signed 16-bit PCM from a RIFF WAVE "data" chunk. PCM files of any width
// other than 8 bits come here too: they are read as 16-bit samples, always
// inside the data window and inside the output size that the result reports.
#pragma once

#include "source/decoder.h"
#include "source/wave/wave_container.h"

namespace tavrik::source {

class Pcm16Decoder : public Int16OutputDecoder {
 public:
  explicit Pcm16Decoder(WaveContainer& container);

  uint32_t ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) override;
  uint32_t ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) override;
  uint32_t GetLength() override;

 private:
  // 1 for nChannels 1, else 2: every other count reads as two-channel frames.
  uint32_t ChannelCount;
  uint32_t BlockAlignInBytes;  // from the format block; 0 gives a length of 0
};

}  // namespace tavrik::source
