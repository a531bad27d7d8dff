// The length of a loaded module's song in frames, found by walking its order
// list the way the player moves through it: position jumps, pattern breaks,
// speed and tempo changes, pattern loops and pattern delays. The walk stops
// at the end of the order list or where it meets a row it has played.
#pragma once

#include <cstdint>

class CSoundFile;

namespace tavrik::source {

uint32_t SongLengthFrames(const CSoundFile& song, uint32_t samplesPerSec);

}  // namespace tavrik::source
