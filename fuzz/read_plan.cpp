/*
 * Parses a read plan from the input's first bytes: a flags byte, a chunk byte, then three bytes
 * per read, each missing byte taken as 0. The harnesses then turn each read into frames of the
 * sound's actual length with FirstFrameOf and FrameCountOf.
 */
#include "read_plan.h"

namespace tavrik::fuzz {
namespace {

constexpr size_t kHeaderBytes = 2;   // flags, full-decode chunk
constexpr size_t kBytesPerRead = 3;  // position (2), count (1)

uint8_t ByteAt(const uint8_t* data, size_t sizeInBytes, size_t index) {
  return index < sizeInBytes ? data[index] : 0;
}

}  // namespace

size_t PlanBytes(size_t readCount) { return kHeaderBytes + readCount * kBytesPerRead; }

ReadPlan ParsePlan(const uint8_t* data, size_t sizeInBytes, size_t readCount) {
  ReadPlan plan;
  const uint8_t flags = ByteAt(data, sizeInBytes, 0);
  plan.FullDecodeStereo = (flags & 0x80) != 0;
  // Byte 0 gives 1 frame and 255 gives 1 + 255 * 37 = 9436, so the chunk is never 0 and the
  // in-order decode always advances.
  plan.FullDecodeChunkFrames = 1 + uint32_t{ByteAt(data, sizeInBytes, 1)} * 37;
  for (size_t i = 0; i < readCount; ++i) {
    const size_t at = kHeaderBytes + i * kBytesPerRead;
    PlannedRead read;
    read.PositionFraction =
        static_cast<uint16_t>(ByteAt(data, sizeInBytes, at) | ByteAt(data, sizeInBytes, at + 1) << 8);
    read.CountSelector = ByteAt(data, sizeInBytes, at + 2);
    // Past the seventh read, the channel count follows the position's low bit.
    read.Stereo = i < 7 ? (flags >> i & 1) != 0 : (read.PositionFraction & 1) != 0;
    plan.Reads.push_back(read);
  }
  return plan;
}

uint32_t FirstFrameOf(const PlannedRead& read, uint32_t lengthInFrames) {
  // Fraction 32768 of 1000 frames gives frame 500; even 65535 stays below the length, so the first
  // frame lies inside any sound that is not empty.
  return static_cast<uint32_t>((uint64_t{read.PositionFraction} * lengthInFrames) >> 16);
}

uint32_t FrameCountOf(const PlannedRead& read, uint32_t firstFrame, uint32_t lengthInFrames) {
  // 1 to 2033 frames, small counts (partial frames, block edges) most often.
  const uint32_t wanted = 1 + uint32_t{read.CountSelector} * read.CountSelector / 32;
  // At least 1, since FirstFrameOf always returns a frame below the length.
  const uint32_t left = lengthInFrames - firstFrame;
  return wanted < left ? wanted : left;
}

}  // namespace tavrik::fuzz
