// Unsigned 8-bit PCM from a RIFF WAVE "data" chunk, written as unsigned 8-bit
// output (silence 0x80). Keeps no state beyond the container's DataPos.
#pragma once

#include "source/decoder.h"
#include "source/wave/wave_container.h"

namespace tavrik::source {

class Pcm8Decoder : public Decoder {
 public:
  explicit Pcm8Decoder(WaveContainer& container);

  uint32_t ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) override;
  uint32_t ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) override;
  uint32_t SilenceMono(void* out, uint32_t frameCount) override;
  uint32_t SilenceStereo(void* out, uint32_t frameCount) override;
  uint32_t GetLength() override;
  uint32_t GetMonoBytes() override { return GetLength(); }
  uint32_t GetStereoBytes() override { return SaturatedBytes(GetLength(), 2); }

 private:
  bool MonoSource;             // nChannels 1, else 2
  uint32_t BlockAlignInBytes;  // from the format block; 0 gives a length of 0
};

}  // namespace tavrik::source
