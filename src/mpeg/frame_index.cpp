#include "mpeg/frame_index.h"

#include <algorithm>
#include <cmath>

namespace tavrik::mpeg {
namespace {

// Callers multiply lengths by 4 (16-bit stereo bytes) in 32 bits.
constexpr uint32_t kMaxTotalLength = UINT32_MAX / 4;

// Visits the frame at offset: header peeked in place, size from the stream's
// sample rate. Returns its size, or 0 where the walk ends.
uint32_t FrameSizeAt(source::Container& container, uint64_t offset, uint32_t streamSampleRate) {
  const std::optional<FrameInfo> info = FrameInfoAt(container, offset, streamSampleRate);
  return info ? info->FrameSize : 0;
}

}  // namespace

std::optional<FrameInfo> FrameInfoAt(source::Container& container, uint64_t offset, uint32_t streamSampleRate) {
  if (offset + kHeaderSizeInBytes > container.DataSize) return std::nullopt;
  container.PositionData(static_cast<uint32_t>(offset));
  uint8_t header[kHeaderSizeInBytes];
  if (container.Source.Peek(header, kHeaderSizeInBytes) < kHeaderSizeInBytes) return std::nullopt;
  return GetFrameInfo(header, streamSampleRate);
}

uint32_t EstimateFrameCount(const StreamInfo& stream, const FrameInfo& frame, uint32_t dataSizeInBytes) {
  if (stream.HasInfoFrame) return stream.InfoFrames;
  const double bitsPerFrame = static_cast<double>(frame.Bitrate) * frame.SamplesPerFrame / stream.SampleRate;
  // One padding slot: 4 bytes in Layer I, 1 byte in Layers II and III.
  const uint32_t slotBytes = stream.Header.Layer == 1 ? 4 : 1;
  const double frames = std::floor((static_cast<double>(dataSizeInBytes) + slotBytes) * 8.0 / bitsPerFrame);
  return static_cast<uint32_t>(std::min(frames, static_cast<double>(UINT32_MAX)));
}

uint32_t TotalLengthInFrames(uint32_t samplesPerFrame, uint32_t frameCount) {
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{samplesPerFrame} * frameCount, kMaxTotalLength));
}

bool BuildFrameIndex(source::Container& container, uint32_t streamSampleRate, FrameIndex& index) {
  uint32_t frameCount = 0;
  for (uint64_t offset = 0;;) {
    const uint32_t frameSize = FrameSizeAt(container, offset, streamSampleRate);
    if (frameSize == 0) break;
    ++frameCount;
    offset += frameSize;
  }

  index.FrameCount = 0;
  index.Offsets.reset(static_cast<uint32_t*>(std::calloc(std::max<uint32_t>(frameCount, 1), sizeof(uint32_t))));
  if (!index.Offsets) {
    container.PositionData(0);
    return false;
  }
  uint64_t offset = 0;
  while (index.FrameCount < frameCount) {
    const uint32_t frameSize = FrameSizeAt(container, offset, streamSampleRate);
    if (frameSize == 0) break;
    index.Offsets[index.FrameCount++] = static_cast<uint32_t>(offset);
    offset += frameSize;
  }
  container.PositionData(0);
  return true;
}

}  // namespace tavrik::mpeg
