/*
 * Parses the 4-byte MPEG audio frame header and derives the frame's bitrate, sample rate, samples
 * per frame, channel count and sizes by table lookup. GetFrameInfo ties these together once
 * ParseHeader has validated the fields. It sizes the frame at the stream's sample rate, not the
 * rate in the header.
 */
#include "mpeg/frame_header.h"

namespace tavrik::mpeg {
namespace {

// kbit/s by bitrate index; index 0 (free format) and 15 are rejected before use.
constexpr uint16_t kBitratesMpeg1[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // Layer III
};
// MPEG-2 and MPEG-2.5 share these rows.
constexpr uint16_t kBitratesMpeg2[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},  // Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // Layers II and III
};
constexpr uint32_t kSampleRates[3][3] = {
    {44100, 48000, 32000},  // MPEG-1
    {22050, 24000, 16000},  // MPEG-2
    {11025, 12000, 8000},   // MPEG-2.5
};

}  // namespace

std::optional<FrameHeader> ParseHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderSizeInBytes) return std::nullopt;
  const uint32_t b1 = bytes[1], b2 = bytes[2], b3 = bytes[3];
  FrameHeader header;
  const uint32_t syncNibble = b1 >> 4;
  // 0xE in the upper nibble is MPEG-2.5 whatever bit 3 says.
  if (bytes[0] != 0xFF || (syncNibble != 0xF && syncNibble != 0xE)) return std::nullopt;
  // Bit 3 of the second byte separates MPEG-1 from MPEG-2 only when the upper nibble is F.
  header.Version = syncNibble == 0xE ? kVersion25 : ((b1 & 0x08) ? kVersion1 : kVersion2);
  const uint32_t layerCode = (b1 >> 1) & 3;
  header.Layer = 4 - layerCode;
  // The protection bit is inverted: 0 means a CRC follows.
  header.HasCrc = (b1 & 1) ? 0 : 1;
  header.BitrateIndex = b2 >> 4;
  header.SampleRateIndex = (b2 >> 2) & 3;
  header.Padding = (b2 >> 1) & 1;
  header.Mode = b3 >> 6;
  header.ModeExtension = (b3 >> 4) & 3;
  if (header.SampleRateIndex >= 3 || header.BitrateIndex < 1 || header.BitrateIndex > 14 ||
      layerCode < 1) {
    return std::nullopt;
  }
  return header;
}

uint32_t BitrateForIndex(const FrameHeader& header, uint32_t bitrateIndex) {
  if (bitrateIndex > 14 || header.Layer < 1 || header.Layer > 3) return 0;
  const uint32_t kbits = header.Version == kVersion1
                             ? kBitratesMpeg1[header.Layer - 1][bitrateIndex]
                             : kBitratesMpeg2[header.Layer == 1 ? 0 : 1][bitrateIndex];
  return kbits * 1000;
}

uint32_t Bitrate(const FrameHeader& header) { return BitrateForIndex(header, header.BitrateIndex); }

uint32_t SampleRate(const FrameHeader& header) {
  if (header.Version < 1 || header.Version > 3 || header.SampleRateIndex > 2) return 0;
  return kSampleRates[header.Version - 1][header.SampleRateIndex];
}

uint32_t SamplesPerFrame(const FrameHeader& header) {
  if (header.Layer == 1) return 384;
  if (header.Layer == 3 && header.Version != kVersion1) return 576;
  return 1152;
}

uint32_t Channels(const FrameHeader& header) { return header.Mode == kModeSingleChannel ? 1 : 2; }

uint32_t FrameSize(const FrameHeader& header, uint32_t bitrate, uint32_t streamSampleRate) {
  if (streamSampleRate == 0) return 0;
  if (header.Layer == 1) return (12 * bitrate / streamSampleRate + header.Padding) * 4;
  if (header.Layer == 3 && header.Version != kVersion1) {
    // Halves the MPEG-1 figure before adding padding: 64000 bit/s at 22050 Hz gives 417 / 2 = 208
    // bytes, plus padding.
    return (144 * bitrate / streamSampleRate) / 2 + header.Padding;
  }
  // For example, 128000 bit/s at 44100 Hz gives 417 bytes, or 418 with padding.
  return 144 * bitrate / streamSampleRate + header.Padding;
}

uint32_t SideInfoSize(const FrameHeader& header) {
  if (header.Layer != 3) return 0;
  const bool mono = header.Mode == kModeSingleChannel;
  if (header.Version == kVersion1) return mono ? 17 : 32;
  return mono ? 9 : 17;
}

uint32_t FrameDataOffset(const FrameHeader& header) {
  // For example, an MPEG-1 stereo Layer III frame with a CRC has its data at 4 + 2 + 32 = 38
  // bytes.
  return kHeaderSizeInBytes + (header.HasCrc ? kCrcSizeInBytes : 0) + SideInfoSize(header);
}

std::optional<FrameInfo> GetFrameInfo(std::span<const uint8_t> bytes, uint32_t streamSampleRate) {
  const std::optional<FrameHeader> header = ParseHeader(bytes);
  if (!header || streamSampleRate == 0) return std::nullopt;
  FrameInfo info;
  info.Header = *header;
  info.Bitrate = Bitrate(*header);
  info.FrameSize = FrameSize(*header, info.Bitrate, streamSampleRate);
  info.SamplesPerFrame = SamplesPerFrame(*header);
  // For example, 1152 stereo samples give 1152 × 2 × 2 = 4608 bytes.
  info.OutputBytes = info.SamplesPerFrame * Channels(*header) * 2;
  return info;
}

}  // namespace tavrik::mpeg
