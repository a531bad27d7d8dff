// One frame handed to the decoding core: the layer decoders read the frame
// from frameBytes and write OutputBytes of 16-bit PCM at pcm.
#pragma once

#include <cstdint>

#include "mpeg/frame_header.h"

namespace tavrik::mpeg {

struct DecodeJob {
  FrameHeader header;               // parsed from frameBytes
  uint32_t bitrate = 0;             // bits per second of this frame
  uint32_t frameSizeInBytes = 0;    // FrameSize at the stream's sample rate, <= bytesAvailable
  const uint8_t* frameBytes = nullptr;  // the frame, header first
  uint32_t bytesAvailable = 0;      // bytes readable at frameBytes
  // Interleaved 16-bit PCM at the stream's channel count. MPEG-1 Layer III
  // writes granule 1 at pcm + outputBytesPerFrame / 4 samples (half the bytes).
  int16_t* pcm = nullptr;
  uint32_t outputBytesPerFrame = 0;  // the stream's OutputBytes
};

}  // namespace tavrik::mpeg
