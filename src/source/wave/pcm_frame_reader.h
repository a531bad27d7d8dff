// How both PCM decoders position and read: straight copies of the data for
// layouts that match the output, frame-by-frame conversion for the rest.
// Bytes that the data cannot supply (a window that claims more than the file
// holds, a failed read) are written as silence, so the output is always
// exactly the size the result reports.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "source/container.h"

namespace tavrik::source {

inline void PositionAtByte(Container& container, uint64_t byteOffset) {
  container.PositionData(static_cast<uint32_t>(std::min<uint64_t>(byteOffset, UINT32_MAX)));
}

// One read of byteCount bytes from byteOffset inside the data into out.
inline void ReadStraight(Container& container, uint8_t* out, uint64_t byteOffset, uint64_t byteCount,
                         uint8_t silenceByte) {
  PositionAtByte(container, byteOffset);
  const uint32_t asked = static_cast<uint32_t>(std::min<uint64_t>(byteCount, UINT32_MAX));
  const uint32_t bytesRead = container.ReadData(out, asked);
  std::memset(out + bytesRead, silenceByte, byteCount - bytesRead);
}

// Reads frameCount source frames of InBytes each from byteOffset and hands
// each to convert(frameIndex, frameBytes); frameBytes is null for a frame the
// data could not supply whole. Frames are read a block at a time: in file
// mode every read is a call of the caller's FileRead, and one call per frame
// would cost a system call per sample frame on the update thread.
template <uint32_t InBytes, class Convert>
void ConvertFrames(Container& container, uint64_t byteOffset, uint32_t frameCount, Convert convert) {
  PositionAtByte(container, byteOffset);
  constexpr uint32_t kFramesPerBlock = 1024;
  uint8_t block[kFramesPerBlock * InBytes];
  for (uint32_t done = 0; done < frameCount;) {
    const uint32_t asked = std::min(kFramesPerBlock, frameCount - done);
    const uint32_t wholeFrames = container.ReadData(block, asked * InBytes) / InBytes;
    for (uint32_t i = 0; i < asked; ++i) convert(done + i, i < wholeFrames ? block + i * InBytes : nullptr);
    done += asked;
  }
}

}  // namespace tavrik::source
