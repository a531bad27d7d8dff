// The harness entry points. libFuzzer's drivers call them with each input,
// and the corpus replay test calls them with each committed input, so the
// same code runs under the fuzzer and in the ordinary sanitizer build. A
// broken promise of the library aborts with a message. Each returns whether
// the input did what its seeds are made to do (a file taken and decoded, a
// voice started), which the replay test expects of every seed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrik::fuzz {

// Reads made at planned frames by the sound object harness and the MPEG
// seek harness; the plan comes before the file in each input.
inline constexpr size_t kSoundObjectReads = 5;
inline constexpr size_t kMpegSeekReads = 12;

// Format detection and decoding through a SoundObject opened in memory mode
// over the input's file: planned reads, mono or stereo, then a full decode.
bool RunSoundObjectHarness(const uint8_t* data, size_t sizeInBytes);
// The MPEG decoder alone over the input's file as a raw stream, read at the
// planned frames (a seek whenever a read does not continue the last), then
// decoded through.
bool RunMpegSeekHarness(const uint8_t* data, size_t sizeInBytes);
// A sequence of exports with their arguments on the render-on-demand or a
// scripted driver, with update passes and rendering in between. Returns
// whether any voice was started.
bool RunApiSequenceHarness(const uint8_t* data, size_t sizeInBytes);

}  // namespace tavrik::fuzz
