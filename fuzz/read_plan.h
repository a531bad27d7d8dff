// The reads a harness makes, taken from the first bytes of its input; the
// rest of the input is the file. Every read stays inside the sound, as the
// library's own callers keep it: the harness looks for faults in the
// decoders, not in callers that break the read contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrik::fuzz {

struct PlannedRead {
  uint16_t PositionFraction;  // first frame = fraction of the length, in 1/65536
  uint8_t CountSelector;      // frame count, small counts more likely
  bool Stereo;
};

struct ReadPlan {
  std::vector<PlannedRead> Reads;
  bool FullDecodeStereo = false;
  uint32_t FullDecodeChunkFrames = 1;
};

// Bytes of plan before the file, for a plan of readCount reads.
size_t PlanBytes(size_t readCount);
// Reads the plan from the first PlanBytes(readCount) bytes, zeros past the
// end of a short input.
ReadPlan ParsePlan(const uint8_t* data, size_t sizeInBytes, size_t readCount);

// The first frame and frame count of one read in a sound of lengthInFrames
// frames (not 0), both inside the sound.
uint32_t FirstFrameOf(const PlannedRead& read, uint32_t lengthInFrames);
uint32_t FrameCountOf(const PlannedRead& read, uint32_t firstFrame, uint32_t lengthInFrames);

// The full decode stops after this many frames: a tiny module can play for
// hours, and each run must stay well under a millisecond or two to reach
// millions of runs (later frames are still reached by the planned reads).
inline constexpr uint32_t kFullDecodeFrameLimit = 1u << 12;

}  // namespace tavrik::fuzz
