// Where a device's mix goes in real time: an SDL playback device, nowhere
// (the silent output) or Tavrik.wav. An output pulls the mix from the mixer
// on its own thread between Start and Stop.
#pragma once

#include "platform/device_types.h"

namespace tavrik::platform {

class Mixer;

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Starts pulling frames in format from mixer, which outlives the output.
  virtual DeviceResult Start(const WAVEFORMATEX& format, Mixer* mixer) = 0;
  // Returns once no render call is running or will run.
  virtual void Stop() = 0;
  // True when the output should start only once something plays, not when
  // the primary format is set: the wave file writer, so that merely opening
  // the device (as the library's start-up probes do) leaves any earlier
  // Tavrik.wav alone.
  virtual bool StartsOnFirstPlay() const { return false; }
};

}  // namespace tavrik::platform
