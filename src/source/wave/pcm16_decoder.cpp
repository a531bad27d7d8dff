/*
 * Serves 16-bit mono and stereo data in either output shape. When source and output channel counts
 * match, ReadStraight copies the bytes; otherwise ConvertFrames from pcm_frame_reader.h reads
 * frames a block at a time and the lambda doubles or averages them. Missing data becomes zero
 * samples, and each read reports the full output size in bytes.
 */
#include "source/wave/pcm16_decoder.h"

#include <algorithm>
#include <cstring>

#include "source/wave/pcm_frame_reader.h"

namespace tavrik::source {
namespace {

int16_t LoadSample(const uint8_t* bytes) {
  int16_t sample;
  std::memcpy(&sample, bytes, 2);
  return sample;
}

void StoreSample(uint8_t* bytes, int16_t sample) { std::memcpy(bytes, &sample, 2); }

}  // namespace

Pcm16Decoder::Pcm16Decoder(WaveContainer& container)
    : Int16OutputDecoder(container),
      ChannelCount(container.GetChannelCount() == 1 ? 1 : 2),
      BlockAlignInBytes(container.GetBlockAlign()) {}

uint32_t Pcm16Decoder::ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) {
  if (frameCount == 0) return 0;
  auto* bytes = static_cast<uint8_t*>(out);
  // Computed in 64 bits: stereo frame 3 starts at byte 12.
  const uint64_t startByte = uint64_t{firstFrame} * ChannelCount * 2;
  if (ChannelCount == 1) {
    ReadStraight(DataContainer, bytes, startByte, uint64_t{frameCount} * 2, 0);
  } else {
    ConvertFrames<4>(DataContainer, startByte, frameCount, [&](uint32_t i, const uint8_t* frame) {
      // Arithmetic shift of the signed sum: (-32768 + -1) >> 1 is -16385.
      const int32_t mixed = frame ? (int32_t{LoadSample(frame)} + LoadSample(frame + 2)) >> 1 : 0;
      StoreSample(bytes + 2 * i, static_cast<int16_t>(std::clamp(mixed, -32768, 32767)));
    });
  }
  return 2 * frameCount;
}

uint32_t Pcm16Decoder::ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) {
  if (frameCount == 0) return 0;
  auto* bytes = static_cast<uint8_t*>(out);
  if (ChannelCount == 1) {
    ConvertFrames<2>(DataContainer, uint64_t{firstFrame} * 2, frameCount, [&](uint32_t i, const uint8_t* frame) {
      // A frame the data cannot supply is written as 0 to both sides.
      const int16_t sample = frame ? LoadSample(frame) : 0;
      StoreSample(bytes + 4 * i, sample);
      StoreSample(bytes + 4 * i + 2, sample);
    });
  } else {
    ReadStraight(DataContainer, bytes, uint64_t{firstFrame} * 4, uint64_t{frameCount} * 4, 0);
  }
  return 4 * frameCount;
}

uint32_t Pcm16Decoder::GetLength() {
  // DataSize 1001 with block align 4 gives 250 frames.
  return BlockAlignInBytes == 0 ? 0 : DataContainer.DataSize / BlockAlignInBytes;
}

}  // namespace tavrik::source
