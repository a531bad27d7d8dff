// What every harness checks of a decoder's reads, beyond what the sanitizers
// see: a read never claims more bytes than were asked for.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "read_plan.h"

namespace tavrik::fuzz {

[[noreturn]] inline void BrokenPromise(const char* what) {
  std::fprintf(stderr, "harness: %s\n", what);
  std::abort();
}

inline void Require(bool holds, const char* what) {
  if (!holds) BrokenPromise(what);
}

// One read of frameCount frames into a buffer of exactly that size, so the
// address sanitizer catches a decoder that writes past what it was asked
// for. Returns the bytes the read claimed.
template <class Source>
uint32_t ReadInto(Source& source, uint32_t firstFrame, uint32_t frameCount, bool stereo,
                  uint32_t bytesPerMonoFrame) {
  const uint32_t bytesPerFrame = bytesPerMonoFrame * (stereo ? 2 : 1);
  std::vector<uint8_t> out(size_t{frameCount} * bytesPerFrame);
  const uint32_t bytes = stereo ? source.ReadStereo(out.data(), firstFrame, frameCount)
                                : source.ReadMono(out.data(), firstFrame, frameCount);
  Require(bytes <= out.size(), "a read claimed more bytes than it was asked for");
  return bytes;
}

// The planned reads, then the whole sound in order, up to the frame limit.
// The in-order decode ends at the first read that comes back short: after a
// frame that does not decode, every read of a frame or two would otherwise
// seek back and decode the same frames again, thousands of times a run.
template <class Source>
void RunPlan(Source& source, const ReadPlan& plan, uint32_t lengthInFrames, uint32_t bytesPerMonoFrame) {
  if (lengthInFrames == 0) return;
  for (const PlannedRead& read : plan.Reads) {
    const uint32_t first = FirstFrameOf(read, lengthInFrames);
    ReadInto(source, first, FrameCountOf(read, first, lengthInFrames), read.Stereo, bytesPerMonoFrame);
  }
  const uint32_t end = lengthInFrames < kFullDecodeFrameLimit ? lengthInFrames : kFullDecodeFrameLimit;
  const uint32_t bytesPerFrame = bytesPerMonoFrame * (plan.FullDecodeStereo ? 2 : 1);
  for (uint32_t frame = 0; frame < end; frame += plan.FullDecodeChunkFrames) {
    const uint32_t count = end - frame < plan.FullDecodeChunkFrames ? end - frame : plan.FullDecodeChunkFrames;
    if (ReadInto(source, frame, count, plan.FullDecodeStereo, bytesPerMonoFrame) < count * bytesPerFrame) break;
  }
}

}  // namespace tavrik::fuzz
