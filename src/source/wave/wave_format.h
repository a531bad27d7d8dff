// Fields of a RIFF WAVE format block ("fmt " chunk body, little-endian) and
// the limits every decoder over the WAVE container applies to them.
#pragma once

#include <cstdint>

namespace tavrik::source {

inline uint16_t LoadLe16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }
inline uint32_t LoadLe32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
}

// Offsets inside the format block.
inline constexpr uint32_t kFormatTagOffset = 0;
inline constexpr uint32_t kChannelCountOffset = 2;
inline constexpr uint32_t kSampleRateOffset = 4;
inline constexpr uint32_t kBlockAlignOffset = 12;
inline constexpr uint32_t kBitsPerSampleOffset = 14;
inline constexpr uint32_t kExtensionSizeOffset = 16;  // cbSize
inline constexpr uint32_t kExtensionOffset = 18;      // first byte after cbSize

inline constexpr uint16_t kFormatTagMsAdpcm = 2;
inline constexpr uint16_t kFormatTagIeeeFloat = 3;
inline constexpr uint16_t kFormatTagImaAdpcm = 0x11;
inline constexpr uint16_t kFormatTagMpeg = 0x55;
inline constexpr uint16_t kFormatTagExtensible = 0xFFFE;
// The Vorbis ACM codec's tags ('Og', 'Pg', 'Qg' and 'og', 'pg', 'qg'): the
// data chunk holds a plain Ogg Vorbis stream.
inline constexpr bool IsOggVorbisFormatTag(uint16_t tag) {
  return (tag >= 0x674F && tag <= 0x6751) || (tag >= 0x676F && tag <= 0x6771);
}

// The highest rate any sound hardware plays. Whoever sizes buffers from the
// rate (a streaming half, a decode piece) would otherwise ask for gigabytes
// when a damaged header claims 0xFFFFFFFF Hz; a rate of 0 divides by zero.
inline constexpr uint32_t kMaxSampleRateHz = 768000;

inline bool IsUsableSampleRate(uint32_t samplesPerSec) {
  return samplesPerSec != 0 && samplesPerSec <= kMaxSampleRateHz;
}

}  // namespace tavrik::source
