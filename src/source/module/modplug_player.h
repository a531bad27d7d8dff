// libmodplug's player behind one process-wide lock. The mixer's settings
// (rate, width, channels) are global to the library, and loading and
// rendering read them: every use of libmodplug in the process goes through
// this class, on whatever thread, one at a time.
#pragma once

#include <cstdint>
#include <memory>

class CSoundFile;

namespace tavrik::source {

class ModplugPlayer {
 public:
  static constexpr uint32_t kSamplesPerSec = 44100;

  ModplugPlayer();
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
  std::unique_ptr<CSoundFile> Player;
  uint32_t LengthFrames = 0;
};

}  // namespace tavrik::source
