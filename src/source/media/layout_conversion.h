// Reading a MediaStream in the layout a caller asks for, mono or stereo,
// whatever the stream delivers.
#pragma once

#include <cstdint>

#include "source/media/media_stream.h"

namespace tavrik::source {

enum class StereoToMono {
  Average,   // (left + right) >> 1, as every decoder but the "wma" one
  LeftOnly,  // the "wma" decoder's rule
};

// Reads up to frameCount frames of outChannels (1 or 2) samples into out;
// returns the frames delivered.
uint32_t ReadInLayout(MediaStream& stream, int16_t* out, uint32_t frameCount, uint32_t outChannels,
                      StereoToMono rule);

}  // namespace tavrik::source
