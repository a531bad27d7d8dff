#include "mpeg/stream_info.h"

#include <cstdint>
#include <cstring>

namespace tavrik::mpeg {
namespace {

uint32_t ReadBigEndian32(std::span<const uint8_t> bytes, size_t offset) {
  return (uint32_t{bytes[offset]} << 24) | (uint32_t{bytes[offset + 1]} << 16) |
         (uint32_t{bytes[offset + 2]} << 8) | uint32_t{bytes[offset + 3]};
}

bool HasTagAt(std::span<const uint8_t> bytes, size_t offset, const char (&tag)[5]) {
  return offset + 4 <= bytes.size() && std::memcmp(bytes.data() + offset, tag, 4) == 0;
}

}  // namespace

std::optional<StreamInfo> GetStreamInfo(std::span<const uint8_t> firstFrameBytes) {
  if (firstFrameBytes.size() < kStreamInfoPeekBytes) return std::nullopt;
  const std::optional<FrameHeader> header = ParseHeader(firstFrameBytes);
  if (!header) return std::nullopt;

  StreamInfo info;
  info.Header = *header;
  // The info frame is a Layer III frame whose main data starts with the tag,
  // so it sits right after header, CRC and side information.
  const size_t tagOffset = FrameDataOffset(*header);
  // LAME writes the Xing tag as "Info" in constant-bitrate streams.
  if (HasTagAt(firstFrameBytes, tagOffset, "Xing") || HasTagAt(firstFrameBytes, tagOffset, "Info")) {
    const uint32_t flags = ReadBigEndian32(firstFrameBytes, tagOffset + 4);
    if ((flags & 3) == 0) return std::nullopt;
    info.HasInfoFrame = 1;
    // The count leaves out the tag frame itself, which plays as a silent frame.
    const uint32_t count = ReadBigEndian32(firstFrameBytes, tagOffset + 8);
    info.InfoFrames = count == UINT32_MAX ? count : count + 1;
  } else if (HasTagAt(firstFrameBytes, tagOffset, "VBRI")) {
    info.HasInfoFrame = 1;
    info.InfoFrames = ReadBigEndian32(firstFrameBytes, tagOffset + 14);
  }

  info.Channels = Channels(*header);
  info.SampleRate = SampleRate(*header);
  info.FirstBitrate = Bitrate(*header);
  FrameHeader largest = *header;
  largest.Padding = 1;
  info.MaxFrameSize = FrameSize(largest, BitrateForIndex(*header, 14), info.SampleRate);
  info.OutputBytes = SamplesPerFrame(*header) * info.Channels * 2;
  return info;
}

}  // namespace tavrik::mpeg
