// A tracker module's song played by libmodplug, through the plug-in that
// holds it (modplug_plugin_api.h). The plug-in is opened for the first module
// of the process and stays; where it cannot be found or opened, no module
// loads.
#pragma once

#include <cstdint>

#include "source/module/modplug_plugin_api.h"

namespace tavrik::source {

// The plug-in of the process, opened on the first call; null when it is
// missing, cannot be opened or was built for another interface. It is looked
// for beside the library or program holding this code, then in the library
// directory of an install beside that (a tool's), then where the build left it.
const TavrikModplugApi* ModplugOfTheProcess();

class ModplugPlayer {
 public:
  static constexpr uint32_t kSamplesPerSec = kModplugSamplesPerSec;

  ModplugPlayer() = default;
  ~ModplugPlayer();
  ModplugPlayer(const ModplugPlayer&) = delete;
  ModplugPlayer& operator=(const ModplugPlayer&) = delete;

  // Loads the module from its whole file; the player keeps its own copy.
  // On success the song stands at its start and its length is known.
  bool Load(const uint8_t* file, uint32_t byteCount);
  // Song length in frames at the mixing rate: the order list walked once
  // from its start, as the player plays it.
  uint32_t GetLengthFrames() const { return LengthFrames; }
  // Renders up to frameCount stereo frames from where the song stands;
  // returns the frames rendered (fewer at the end of the song).
  uint32_t RenderStereo(int16_t* out, uint32_t frameCount);

 private:
  const TavrikModplugApi* Api = nullptr;
  void* Song = nullptr;
  uint32_t LengthFrames = 0;
};

}  // namespace tavrik::source
