// MPEG audio frame headers: the 4-byte header of every frame and the sizes
// derived from it (ISO/IEC 11172-3 2.4.2.3, ISO/IEC 13818-3 2.4.2.3).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tavrik::mpeg {

// Versions as the header encodes them; 3 is the MPEG-2.5 extension.
inline constexpr uint32_t kVersion1 = 1;
inline constexpr uint32_t kVersion2 = 2;
inline constexpr uint32_t kVersion25 = 3;

inline constexpr uint32_t kModeStereo = 0;
inline constexpr uint32_t kModeJointStereo = 1;
inline constexpr uint32_t kModeDualChannel = 2;
inline constexpr uint32_t kModeSingleChannel = 3;

inline constexpr uint32_t kHeaderSizeInBytes = 4;
inline constexpr uint32_t kCrcSizeInBytes = 2;

// The fields of the header, each as a plain integer. The private bit, the
// copyright/original flags and emphasis are not kept: no de-emphasis is done.
struct FrameHeader {
  uint32_t Version = 0;          // 1, 2 or 3 (MPEG-2.5)
  uint32_t Layer = 0;            // 1, 2 or 3
  uint32_t HasCrc = 0;           // 1 when a 16-bit CRC follows the header (never checked)
  uint32_t BitrateIndex = 0;     // 1..14
  uint32_t SampleRateIndex = 0;  // 0..2
  uint32_t Padding = 0;          // 0 or 1
  uint32_t Mode = 0;             // kModeStereo .. kModeSingleChannel
  uint32_t ModeExtension = 0;    // intensity bound (Layers I/II), M/S and intensity flags (Layer III)
};

// What one frame holds, from its header and the stream's sample rate.
struct FrameInfo {
  FrameHeader Header;
  uint32_t Bitrate = 0;          // bits per second
  uint32_t FrameSize = 0;        // bytes of the whole frame, header included
  uint32_t SamplesPerFrame = 0;  // 384, 1152 or 576 sample frames
  uint32_t OutputBytes = 0;      // 16-bit PCM bytes: SamplesPerFrame x channels x 2
};

// Reads and validates the first 4 bytes; fails on a missing sync, a
// sample-rate index of 3, a free-format or forbidden bitrate index, or layer
// code 0. Fewer than 4 bytes fail as well.
std::optional<FrameHeader> ParseHeader(std::span<const uint8_t> bytes);

// Header plus sizes. streamSampleRate is the rate of the stream's first frame,
// which sizes every later frame too (never the frame's own rate).
std::optional<FrameInfo> GetFrameInfo(std::span<const uint8_t> bytes, uint32_t streamSampleRate);

// Table lookups for a header that ParseHeader accepted.
uint32_t Bitrate(const FrameHeader& header);           // bits per second
uint32_t BitrateForIndex(const FrameHeader& header, uint32_t bitrateIndex);
uint32_t SampleRate(const FrameHeader& header);        // Hz
uint32_t SamplesPerFrame(const FrameHeader& header);
uint32_t Channels(const FrameHeader& header);          // dual channel decodes as stereo
uint32_t FrameSize(const FrameHeader& header, uint32_t bitrate, uint32_t streamSampleRate);
// Layer III side information: 17/32 bytes (MPEG-1 single channel/other),
// 9/17 bytes (MPEG-2 and 2.5); 0 for Layers I and II.
uint32_t SideInfoSize(const FrameHeader& header);
// Bytes from the frame start to the first byte after header, CRC and side info.
uint32_t FrameDataOffset(const FrameHeader& header);

}  // namespace tavrik::mpeg
