// The length of a loaded module's song in frames, found by walking its order
// list the way the player moves through it: position jumps, pattern breaks,
// speed and tempo changes, pattern loops and pattern delays. The walk stops
// at the end of the order list or where it meets a row it has played. A
// speed of 0, of 128 or more, or (MOD and XM) of 30 or more, with no note and
// no effect but speed and tempo in the rest of the song, marks the song's
// end for libmodplug: it fades out for a second from that row and stops, and
// so does the length.
#pragma once

#include <cstdint>

class CSoundFile;

namespace tavrik::source {

uint32_t SongLengthFrames(const CSoundFile& song, uint32_t samplesPerSec);

}  // namespace tavrik::source
