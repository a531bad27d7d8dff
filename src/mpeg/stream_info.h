// What the first frame of a stream says about the whole stream, including the
// frame count of a "Xing", "Info" or "VBRI" info frame written by encoders.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "mpeg/frame_header.h"

namespace tavrik::mpeg {

// Bytes GetStreamInfo needs from the start of the first frame: enough for the
// largest header + CRC + side information (38) plus a "VBRI" tag's frame count.
inline constexpr uint32_t kStreamInfoPeekBytes = 156;

struct StreamInfo {
  FrameHeader Header;         // of the first frame
  uint32_t Channels = 0;      // 1 for single channel, else 2 (dual channel decodes as stereo)
  uint32_t SampleRate = 0;    // Hz; sizes and decodes every later frame too
  uint32_t FirstBitrate = 0;  // bits per second
  uint32_t HasInfoFrame = 0;  // 1 when a "Xing", "Info" or "VBRI" tag was found
  // Frames the info frame gives the stream, 0 without one: a "Xing" or "Info"
  // count plus the tag frame, which it leaves out; a "VBRI" count as stored.
  uint32_t InfoFrames = 0;
  uint32_t MaxFrameSize = 0;  // bytes: a padded frame at bitrate index 14 and SampleRate
  uint32_t OutputBytes = 0;   // 16-bit PCM bytes per frame
};

// Fails when the header is invalid, fewer than kStreamInfoPeekBytes are given,
// or a "Xing" or "Info" tag has neither its frame-count nor its byte-count
// flag set.
std::optional<StreamInfo> GetStreamInfo(std::span<const uint8_t> firstFrameBytes);

}  // namespace tavrik::mpeg
