// Signed 16-bit output from the uncompressed WAVE layouts that cannot be
// copied straight: 24- and 32-bit integer and 32- and 64-bit float samples,
// and files of more than two channels, which are folded to stereo with the
// weights of channel_downmix.h. Integer samples are rounded to the nearest
// 16-bit value with halves up (as sox converts), float samples and mixes
// scaled to 16 bits and rounded with halves to even (as FFmpeg converts
// float), all clamped to full scale. ReadMono averages the stereo result as
// the 16-bit decoder does.
// Keeps no state beyond the container's DataPos and a scratch buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "source/decoder.h"
#include "source/wave/channel_downmix.h"
#include "source/wave/pcm_layout.h"
#include "source/wave/wave_container.h"

namespace tavrik::source {

class ConvertingPcmDecoder : public Int16OutputDecoder {
 public:
  ConvertingPcmDecoder(WaveContainer& container, const PcmLayout& layout);

  uint32_t ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) override;
  uint32_t ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) override;
  uint32_t GetLength() override;

 private:
  struct StereoFrame {
    int16_t Left;
    int16_t Right;
  };

  // Converts frameCount frames from firstFrame and hands each to
  // write(index, frame); frames the data cannot supply are silence.
  template <class Write>
  void ConvertFrames(uint32_t firstFrame, uint32_t frameCount, Write write);
  StereoFrame ConvertFrame(const uint8_t* frame) const;
  // One sample in units of the 16-bit output, before rounding.
  double LoadSample(const uint8_t* sample) const;
  int16_t LoadSample16(const uint8_t* sample) const;

  PcmLayout Layout;
  uint32_t BytesPerFrame;
  std::vector<StereoWeights> Downmix;  // empty for mono and stereo files
  std::vector<uint8_t> Scratch;        // whole frames read at once
};

}  // namespace tavrik::source
