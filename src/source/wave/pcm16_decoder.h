// Signed 16-bit PCM, mono or stereo, from a RIFF WAVE "data" chunk. Other
// widths and channel counts go to the converting decoder; whatever the window
// holds, reads stay inside it and inside the output size the result reports.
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
  uint32_t ChannelCount;  // 1 or 2
  uint32_t BlockAlignInBytes;  // from the format block; 0 gives a length of 0
};

}  // namespace tavrik::source
