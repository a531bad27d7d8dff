// Output through an SDL2 playback device (PipeWire, PulseAudio, ALSA, JACK,
// whatever SDL uses): the mixer renders on SDL's audio thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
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

  // A callback that comes more than this many periods after the one before
  // has let the server's buffer (about one period) run dry.
  static constexpr int kLatePeriods = 2;
  // So many late callbacks within kDropoutWindow double the period...
  static constexpr size_t kDropoutsToLengthen = 3;
  static constexpr std::chrono::seconds kDropoutWindow{10};
  // ... up to the power of two nearest below this.
  static constexpr uint32_t kMaxPeriodMs = 48;

  // SDL's period in frames at rateHz: the power of two nearest below 12 ms,
  // so the output latency (about two periods) stays near 20 ms, or longer
  // once this process has dropped out at that (see
  // LengthenPeriodAfterDropouts); or what TAVRIK_OUTPUT_PERIOD_FRAMES fixes.
  static uint16_t PeriodFrames(uint32_t rateHz);
  // The longest period the output grows to at rateHz.
  static uint16_t MaxPeriodFrames(uint32_t rateHz);
  // Forgets what dropouts taught this process (for tests).
  static void ResetLearnedPeriodForTesting();

  DeviceResult Start(const WAVEFORMATEX& format, Mixer* mixer) override;
  void Stop() override;
  bool StartsOnFirstPlay() const override { return true; }
  // SDL has marked the device as disconnected, or its callback has stopped
  // coming.
  bool Failed() override;
  // Doubles the period (up to MaxPeriodFrames) once callbacks came late
  // kDropoutsToLengthen times within kDropoutWindow; later outputs of the
  // process start at the longer period. Never with a fixed period.
  std::optional<uint32_t> LengthenPeriodAfterDropouts() override;
  // The period of the open device in frames; 0 when none is open.
  uint32_t OpenPeriodFrames() const { return deviceId_ != 0 ? periodFrames_ : 0; }

 private:
  using Clock = std::chrono::steady_clock;
  static void Callback(void* userdata, uint8_t* stream, int byteCount);
  DeviceResult Open(const WAVEFORMATEX& format, Mixer* mixer, uint16_t periodFrames);

  std::optional<std::string> deviceName_;
  uint32_t deviceId_ = 0;
  bool holdsSubsystem_ = false;
  Mixer* mixer_ = nullptr;
  uint32_t blockAlign_ = 4;
  WAVEFORMATEX format_{};
  uint16_t periodFrames_ = 0;
  bool reopenFailed_ = false;  // a longer period could not be opened
  // When the callback last ran (or the device was opened), in steady-clock ticks.
  std::atomic<Clock::rep> lastCallbackTicks_{0};
  // A callback this many steady-clock ticks after the one before is late.
  Clock::rep lateAfterTicks_ = 0;           // written before the device starts
  std::atomic<uint32_t> lateCallbacks_{0};  // counted on SDL's audio thread
  uint32_t lateCallbacksSeen_ = 0;          // watch thread
  std::deque<Clock::time_point> recentDropouts_;  // watch thread
};

// Names of SDL's playback devices; empty, with sdlHasOutput false, when SDL
// has no audio at all (true when only the sound server's sink is missing).
std::vector<std::string> SdlPlaybackDevices(bool* sdlHasOutput);

}  // namespace tavrik::platform
