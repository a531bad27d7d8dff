// What passes between the module decoder and the plug-in that holds
// libmodplug, libTavrikdModplug.so. libmodplug is C++ with set-up of its own
// at load (its mixer's tables: some fifty thousand sines and cosines), and it
// brings the C++ runtime's shared library with it: in a plug-in opened for
// the first module, a process that plays none never pays for either. Only C
// types and plain function pointers cross, so the plug-in may run on a copy of
// the C++ runtime other than its host's, and nothing is thrown across.
#pragma once

#include <cstdint>

extern "C" {

struct TavrikModplugApi {
  uint32_t version;  // kModplugApiVersion of the plug-in's build
  // A song loaded from its whole file (the plug-in keeps its own copy),
  // standing at its start to play once, with its length in frames at
  // kModplugSamplesPerSec; null when libmodplug does not take the file or
  // memory runs out.
  void* (*load)(const uint8_t* file, uint32_t byteCount, uint32_t* lengthFrames);
  // Renders up to frameCount 16-bit stereo frames from where the song
  // stands; returns the frames rendered, fewer at its end.
  uint32_t (*renderStereo)(void* song, int16_t* out, uint32_t frameCount);
  void (*destroy)(void* song);
};

// The one symbol the plug-in exports.
const TavrikModplugApi* tavrik_modplug_api(void);

}  // extern "C"

namespace tavrik::source {

inline constexpr uint32_t kModplugApiVersion = 1;
inline constexpr uint32_t kModplugSamplesPerSec = 44100;
inline constexpr char kModplugPluginName[] = "libTavrikdModplug.so";

}  // namespace tavrik::source
