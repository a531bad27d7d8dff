// Where a device's mix goes in real time: an SDL playback device, nowhere
// (the silent output) or Tavrik.wav. An output pulls the mix from the mixer
// on its own thread between Start and Stop.
//
// Threads: the device calls Start, Stop, HeldFormat and Failed under its
// output lock, never from the render thread.
#pragma once

#include <cstdint>
#include <optional>

#include "device_records/device_types.h"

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
  // Tavrik.wav alone; and an SDL device, so that the probes open no stream
  // on the sound server (closing one can take seconds).
  virtual bool StartsOnFirstPlay() const { return false; }
  // The format the output keeps for good once started, whatever the primary
  // format becomes: a wave file has one format, and a change must not cost
  // what it already holds. The mixer then goes on rendering in this format.
  // None: the output follows the primary format.
  virtual std::optional<WAVEFORMATEX> HeldFormat() const { return std::nullopt; }
  // True once a started output has stopped taking the mix by itself: its
  // device was unplugged, or the sound server went away.
  virtual bool Failed() { return false; }
  // Called by the watch thread now and then on a running output that has not
  // failed: an output that dropped out repeatedly restarts with a longer
  // period and returns it in frames; none when nothing changed.
  virtual std::optional<uint32_t> LengthenPeriodAfterDropouts() { return std::nullopt; }
};

}  // namespace tavrik::platform
