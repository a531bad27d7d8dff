// Output through an SDL2 playback device (PipeWire, PulseAudio, ALSA, JACK,
// whatever SDL uses): the mixer renders on SDL's audio thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/audio_output.h"

namespace tavrik::platform {

class SdlOutput final : public AudioOutput {
 public:
  // deviceName none: the system's default output.
  explicit SdlOutput(std::optional<std::string> deviceName) : deviceName_(std::move(deviceName)) {}
  ~SdlOutput() override { Stop(); }

  DeviceResult Start(const WAVEFORMATEX& format, Mixer* mixer) override;
  void Stop() override;

 private:
  static void Callback(void* userdata, uint8_t* stream, int byteCount);

  std::optional<std::string> deviceName_;
  uint32_t deviceId_ = 0;
  bool subsystemStarted_ = false;
  Mixer* mixer_ = nullptr;
  uint32_t blockAlign_ = 4;
};

}  // namespace tavrik::platform
