/*
 * Writes silence for 16-bit output as zeroed bytes, 2 per mono frame or 4 per stereo frame, and
 * returns the bytes written.
 */
#include "source/decoder.h"

#include <cstring>

namespace tavrik::source {

uint32_t Int16OutputDecoder::SilenceMono(void* out, uint32_t frameCount) {
  // Widening to size_t before multiplying keeps the memset length from wrapping in 32 bits.
  std::memset(out, 0, size_t{frameCount} * 2);
  return frameCount * 2;
}

uint32_t Int16OutputDecoder::SilenceStereo(void* out, uint32_t frameCount) {
  std::memset(out, 0, size_t{frameCount} * 4);
  return frameCount * 4;
}

}  // namespace tavrik::source
