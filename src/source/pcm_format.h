// The PCM format of a decoded sound, in the 18-byte little-endian layout that
// RIFF WAVE "fmt " chunks and the device layer share.
#pragma once

#include <bit>
#include <cstdint>

namespace tavrik::source {

static_assert(std::endian::native == std::endian::little,
              "format blocks are copied byte for byte from little-endian files");

#pragma pack(push, 1)
struct PcmFormat {
  uint16_t wFormatTag = 0;       // 1 (PCM) for every decoded sound
  uint16_t nChannels = 0;        // channels of the source: 1 or 2
  uint32_t nSamplesPerSec = 0;   // Hz
  uint32_t nAvgBytesPerSec = 0;  // nBlockAlign x nSamplesPerSec
  uint16_t nBlockAlign = 0;      // nChannels x bytes per sample
  uint16_t wBitsPerSample = 0;   // width the Decoder writes: 8 or 16
  uint16_t cbSize = 0;           // 0, except as copied from a PCM WAVE file
};
#pragma pack(pop)
static_assert(sizeof(PcmFormat) == 18);

inline constexpr uint16_t kFormatTagPcm = 1;

// Buffers are sized from the rate (a 200 ms piece, a voice's stream buffer),
// so a file claiming more than any real audio uses is refused at load.
inline constexpr uint32_t kMaxSamplesPerSec = 768000;

// The format of a decoder that writes signed 16-bit samples.
inline PcmFormat MakePcm16Format(uint16_t channelCount, uint32_t samplesPerSec) {
  PcmFormat format;
  format.wFormatTag = kFormatTagPcm;
  format.nChannels = channelCount;
  format.nSamplesPerSec = samplesPerSec;
  format.nBlockAlign = static_cast<uint16_t>(channelCount * 2);
  format.nAvgBytesPerSec = format.nBlockAlign * samplesPerSec;
  format.wBitsPerSample = 16;
  return format;
}

}  // namespace tavrik::source
