// Hand-built MPEG streams for the tests: frames with valid headers and
// all-zero bodies (no allocation in Layers I/II, empty granules in Layer
// III), which decode to silence.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tavrik::mpeg::test {

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, joint stereo: 417 or 418 bytes.
inline constexpr uint8_t kLayer3Header[4] = {0xFF, 0xFB, 0x90, 0x40};
// MPEG-1 Layer II, 128 kbit/s, 44.1 kHz, stereo: the same sizes.
inline constexpr uint8_t kLayer2Header[4] = {0xFF, 0xFD, 0x90, 0x00};

// MPEG-2 Layer III, 64 kbit/s, 22.05 kHz, single channel: 208 or 209 bytes.
inline constexpr uint8_t kMpeg2MonoHeader[4] = {0xFF, 0xF3, 0x80, 0xC0};

// frameCount frames with the padding pattern of a constant-bitrate encoder:
// frame i is padded when it ends a byte later than an unpadded frame would.
// exactFrameBytes is the average frame size (144 x bitrate / rate, halved for
// MPEG-2 Layer III).
inline std::vector<uint8_t> CbrStream(uint32_t frameCount, const uint8_t (&header)[4] = kLayer3Header,
                                      double exactFrameBytes = 144.0 * 128000 / 44100) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < frameCount; ++i) {
    const size_t end = static_cast<size_t>((i + 1) * exactFrameBytes);
    const size_t size = end - static_cast<size_t>(i * exactFrameBytes);
    const size_t start = bytes.size();
    bytes.resize(start + size, 0);
    std::memcpy(bytes.data() + start, header, 4);
    if (size > static_cast<size_t>(exactFrameBytes)) bytes[start + 2] |= 0x02;
  }
  return bytes;
}

inline void PutBigEndian32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Writes an info tag into the first frame at tagOffset.
inline void PutInfoTag(std::vector<uint8_t>& bytes, size_t tagOffset, const std::string& tag, uint32_t flags,
                       uint32_t frameCount) {
  std::memcpy(bytes.data() + tagOffset, tag.data(), 4);
  if (tag == "Xing" || tag == "Info") {
    PutBigEndian32(bytes, tagOffset + 4, flags);
    PutBigEndian32(bytes, tagOffset + 8, frameCount);
  } else {
    PutBigEndian32(bytes, tagOffset + 14, frameCount);
  }
}

}  // namespace tavrik::mpeg::test
