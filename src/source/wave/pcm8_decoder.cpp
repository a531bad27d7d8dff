/*
 * Serves unsigned 8-bit data as 8-bit mono or stereo output, with 0x80 written wherever the data
 * cannot supply bytes, so gaps are silent rather than full negative. Matching layouts are copied
 * with ReadStraight; the others go through ConvertFrames, which averages or doubles each frame.
 */
#include "source/wave/pcm8_decoder.h"

#include <cstring>

#include "source/wave/pcm_frame_reader.h"

namespace tavrik::source {
namespace {
constexpr uint8_t kSilence8 = 0x80;
}

Pcm8Decoder::Pcm8Decoder(WaveContainer& container)
    : Decoder(container),
      MonoSource(container.GetChannelCount() == 1),
      BlockAlignInBytes(container.GetBlockAlign()) {}

uint32_t Pcm8Decoder::ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) {
  if (frameCount == 0) return 0;
  auto* samples = static_cast<uint8_t*>(out);
  if (MonoSource) {
    // For mono 8-bit data the frame index is the byte offset.
    ReadStraight(DataContainer, samples, firstFrame, frameCount, kSilence8);
  } else {
    ConvertFrames<2>(DataContainer, uint64_t{firstFrame} * 2, frameCount, [&](uint32_t i, const uint8_t* frame) {
      // The bytes are promoted to int before adding, so 255 + 255 = 510 shifts to 255 without
      // wrapping.
      samples[i] = frame ? static_cast<uint8_t>((frame[0] + frame[1]) >> 1) : kSilence8;
    });
  }
  return frameCount;
}

uint32_t Pcm8Decoder::ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) {
  if (frameCount == 0) return 0;
  auto* samples = static_cast<uint8_t*>(out);
  if (MonoSource) {
    ConvertFrames<1>(DataContainer, firstFrame, frameCount, [&](uint32_t i, const uint8_t* frame) {
      samples[2 * i] = samples[2 * i + 1] = frame ? frame[0] : kSilence8;
    });
  } else {
    ReadStraight(DataContainer, samples, uint64_t{firstFrame} * 2, uint64_t{frameCount} * 2, kSilence8);
  }
  return 2 * frameCount;
}

// Silence here is 0x80, not zero, because the samples are unsigned.
uint32_t Pcm8Decoder::SilenceMono(void* out, uint32_t frameCount) {
  std::memset(out, kSilence8, frameCount);
  return frameCount;
}

uint32_t Pcm8Decoder::SilenceStereo(void* out, uint32_t frameCount) {
  std::memset(out, kSilence8, size_t{frameCount} * 2);
  return 2 * frameCount;
}

uint32_t Pcm8Decoder::GetLength() {
  // Frames are counted by the format block's alignment, so a trailing partial frame is dropped.
  return BlockAlignInBytes == 0 ? 0 : DataContainer.DataSize / BlockAlignInBytes;
}

}  // namespace tavrik::source
