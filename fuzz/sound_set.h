// The small set of sounds the API-sequence harness loads by name, and file
// callbacks that serve them out of memory, so a load never touches the disk
// and every run sees the same bytes. Several files may be open at once (each
// streaming voice keeps its own); the harness checks that none is left open
// when the library has been torn down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrik::fuzz {

struct NamedSound {
  const char* Name;
  std::vector<uint8_t> Bytes;
};

// Short and long PCM WAVE sounds (a long one streams), 8-bit stereo, IMA
// ADPCM, raw MPEG, bytes that are no sound at all, and an empty file.
const std::vector<NamedSound>& SoundSet();
// A name the set does not hold: opening it fails.
inline constexpr const char* kMissingSoundName = "missing.wav";

// The four file callbacks over the set, in the exports' argument order of
// use: open by name (-1 for a name not in the set), seek, read, close.
intptr_t SoundSetOpen(const char* fileName);
int32_t SoundSetSeek(intptr_t handle, int32_t offsetInBytes, int32_t origin);
uint32_t SoundSetRead(intptr_t handle, void* buffer, uint32_t byteCount);
void SoundSetClose(intptr_t handle);

// Files opened and not yet closed.
int OpenSoundSetFiles();

}  // namespace tavrik::fuzz
