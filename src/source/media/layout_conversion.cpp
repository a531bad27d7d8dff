/*
 * Converts a stream's mono or stereo frames to the layout a caller wants, reading straight into
 * the output when they match and otherwise through a stack block of 2048 two-sample frames.
 */
#include "source/media/layout_conversion.h"

#include <algorithm>

namespace tavrik::source {

uint32_t ReadInLayout(MediaStream& stream, int16_t* out, uint32_t frameCount, uint32_t outChannels,
                      StereoToMono rule) {
  const uint32_t streamChannels = stream.GetChannelCount();
  if (streamChannels == outChannels) return stream.Read(out, frameCount);

  // The other layout goes through a small block, converted frame by frame.
  constexpr uint32_t kBlockFrames = 2048;
  int16_t block[kBlockFrames * 2];
  uint32_t delivered = 0;
  while (delivered < frameCount) {
    const uint32_t got = stream.Read(block, std::min(kBlockFrames, frameCount - delivered));
    int16_t* to = out + size_t{delivered} * outChannels;
    for (uint32_t i = 0; i < got; ++i) {
      if (streamChannels == 1) {
        to[2 * i] = to[2 * i + 1] = block[i];
      } else if (rule == StereoToMono::LeftOnly) {
        to[i] = block[2 * i];
      } else {
        // Summed in 32 bits so the sum cannot overflow: left 100 and right 50 give 75.
        to[i] = static_cast<int16_t>((int32_t{block[2 * i]} + block[2 * i + 1]) >> 1);
      }
    }
    delivered += got;
    // An empty read means the stream ended or failed, so a short count is returned.
    if (got == 0) break;
  }
  return delivered;
}

}  // namespace tavrik::source
