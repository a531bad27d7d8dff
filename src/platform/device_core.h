// What the buffers of one device share: the mixer and the real-time output.
// Buffers hold it by shared pointer, so a buffer released after its device
// stays valid (it just no longer sounds).
#pragma once

#include <memory>
#include <mutex>

#include "platform/audio_output.h"
#include "platform/mixer.h"

namespace tavrik::platform {

class DeviceCore {
 public:
  // output null: no real-time output (the render-on-demand driver).
  explicit DeviceCore(std::unique_ptr<AudioOutput> output) : output_(std::move(output)) {}

  Mixer& GetMixer() { return mixer_; }

  // Sets the output format and (re)starts the real-time output with it.
  DeviceResult SetOutputFormat(const WAVEFORMATEX& format);
  // Starts the output with the current format if it is not running yet.
  DeviceResult EnsureOutputRunning();
  bool OutputRunning();
  // Stops the output for good; called when the device is released.
  void Shutdown();
  bool IsClosed();

 private:
  Mixer mixer_;
  std::mutex outputMutex_;  // serialises start and stop; never taken by the render thread
  std::unique_ptr<AudioOutput> output_;
  bool running_ = false;
  bool closed_ = false;
};

}  // namespace tavrik::platform
