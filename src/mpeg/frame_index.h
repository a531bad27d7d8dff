// How many frames a stream holds and where each one starts. The frame index
// is what makes every later seek exact: a seek looks its frame up instead of
// searching the file.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "mpeg/frame_header.h"
#include "mpeg/stream_info.h"
#include "source/container.h"

namespace tavrik::mpeg {

// Owner of the decoder's zero-filled heap blocks (calloc), which stand for
// the global memory the decoder buffers come from.
struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};

// DataPos offsets of the frames, one per frame the walk found.
struct FrameIndex {
  std::unique_ptr<uint32_t[], FreeDeleter> Offsets;
  uint32_t FrameCount = 0;
};

// The frames a stream is taken to hold: the info frame's count, or else the
// data size divided by the average size of frames at the bitrate of frame
// (the first, or the second where the first is a frame of its own bitrate
// that holds a tag).
uint32_t EstimateFrameCount(const StreamInfo& stream, const FrameInfo& frame, uint32_t dataSizeInBytes);

// The header of the frame at DataPos offset, sized at the stream's sample
// rate; none past the data or for an invalid header. Leaves DataPos at offset.
std::optional<FrameInfo> FrameInfoAt(source::Container& container, uint64_t offset, uint32_t streamSampleRate);

// Sample frames of frameCount frames, clamped so that the stereo byte count
// (4 bytes per sample frame) still fits the 32-bit byte counts callers use.
uint32_t TotalLengthInFrames(uint32_t samplesPerFrame, uint32_t frameCount);

// Walks the frame headers from DataPos 0 (once to count, once to record),
// stopping at the end of the data or at the first invalid header: there is no
// resynchronisation. A last frame whose body is cut short is counted. Leaves
// DataPos 0 with the reader at DataStart. False when the index cannot be
// allocated.
bool BuildFrameIndex(source::Container& container, uint32_t streamSampleRate, FrameIndex& index);

}  // namespace tavrik::mpeg
