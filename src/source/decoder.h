// Turns a container's audio data into PCM frames on request. Callers (voice
// creation and the update thread's refill) size and advance their buffers by
// the byte counts returned and never ask for frames at or beyond GetLength.
// Any first frame may be asked for at any time: decoders that read the file
// position their container themselves.
#pragma once

#include <cstdint>

#include "source/container.h"

namespace tavrik::source {

// frames x bytesPerFrame, or UINT32_MAX when that does not fit 32 bits: the
// whole-sound byte counts of long files must not wrap to small numbers.
inline uint32_t SaturatedBytes(uint32_t frames, uint32_t bytesPerFrame) {
  const uint64_t bytes = uint64_t{frames} * bytesPerFrame;
  return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

class Decoder {
 public:
  explicit Decoder(Container& container) : DataContainer(container) {}
  virtual ~Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // firstFrame is an absolute frame index from the start of the sound.
  // ReadMono averages a stereo source's two samples; ReadStereo duplicates a
  // mono source into both channels, left first. Both return the bytes the
  // frames occupy in the output (0 for a count of 0 or nothing readable).
  virtual uint32_t ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) = 0;
  virtual uint32_t ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) = 0;
  // Silence is zero samples at 16 bits and the byte 0x80 at 8 bits; the
  // result is the bytes written.
  virtual uint32_t SilenceMono(void* out, uint32_t frameCount) = 0;
  virtual uint32_t SilenceStereo(void* out, uint32_t frameCount) = 0;
  virtual uint32_t GetLength() = 0;  // frames
  virtual uint32_t GetMonoBytes() = 0;
  virtual uint32_t GetStereoBytes() = 0;

 protected:
  Container& DataContainer;  // not owned
};

// Base of every decoder that writes signed 16-bit samples (all but 8-bit PCM):
// silence is zeros, and a frame is 2 bytes mono or 4 bytes stereo.
class Int16OutputDecoder : public Decoder {
 public:
  using Decoder::Decoder;
  uint32_t SilenceMono(void* out, uint32_t frameCount) override;
  uint32_t SilenceStereo(void* out, uint32_t frameCount) override;
  uint32_t GetMonoBytes() override { return SaturatedBytes(GetLength(), 2); }
  uint32_t GetStereoBytes() override { return SaturatedBytes(GetLength(), 4); }
};

}  // namespace tavrik::source
