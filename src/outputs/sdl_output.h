// Output through an SDL2 playback device (PipeWire, PulseAudio, ALSA, JACK,
// whatever SDL uses): the mixer renders on SDL's audio thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "outputs/audio_output.h"

namespace tavrik::platform {

class SdlOutput final : public AudioOutput {
 public:
  // A callback silent for this long means the device is gone, even when SDL
  // has not said so.
  static constexpr std::chrono::milliseconds kCallbackSilenceLimit{2000};

  // deviceName none: the system's default output.
  explicit SdlOutput(std::optional<std::string> deviceName) : deviceName_(std::move(deviceName)) {}
  ~SdlOutput() override { Stop(); }

  // SDL's period in frames at rateHz: the power of two nearest below 12 ms,
  // so the output latency (about two periods) stays near 20 ms; or what
  // TAVRIK_OUTPUT_PERIOD_FRAMES fixes.
  static uint16_t PeriodFrames(uint32_t rateHz);

  DeviceResult Start(const WAVEFORMATEX& format, Mixer* mixer) override;
  void Stop() override;
  bool StartsOnFirstPlay() const override { return true; }
  // SDL has marked the device as disconnected, or its callback has stopped
  // coming.
  bool Failed() override;

 private:
  using Clock = std::chrono::steady_clock;
  static void Callback(void* userdata, uint8_t* stream, int byteCount);

  std::optional<std::string> deviceName_;
  uint32_t deviceId_ = 0;
  bool holdsSubsystem_ = false;
  Mixer* mixer_ = nullptr;
  uint32_t blockAlign_ = 4;
  // When the callback last ran (or the device was opened), in steady-clock ticks.
  std::atomic<Clock::rep> lastCallbackTicks_{0};
};

// Names of SDL's playback devices; empty, with sdlHasOutput false, when SDL
// has no audio at all (true when only the sound server's sink is missing).
std::vector<std::string> SdlPlaybackDevices(bool* sdlHasOutput);

}  // namespace tavrik::platform
