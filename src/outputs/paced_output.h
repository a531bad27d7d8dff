// A real-time output without a sound card: its own thread renders the mix in
// bursts of about 10 ms at the pace of the output rate and hands each burst
// to a sink (the silent output discards it, the wave file writer stores it).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "outputs/audio_output.h"
#include "outputs/pcm_sink.h"

namespace tavrik::platform {

class PacedOutput final : public AudioOutput {
 public:
  // A recording (the wave file writer) starts with the first sound and keeps
  // the format it started in.
  explicit PacedOutput(std::unique_ptr<PcmSink> sink, bool isRecording = false)
      : sink_(std::move(sink)), isRecording_(isRecording) {}
  ~PacedOutput() override { Stop(); }

  DeviceResult Start(const WAVEFORMATEX& format, Mixer* mixer) override;
  void Stop() override;
  bool StartsOnFirstPlay() const override { return isRecording_; }
  std::optional<WAVEFORMATEX> HeldFormat() const override;

 private:
  void Run(WAVEFORMATEX format, Mixer* mixer);

  std::unique_ptr<PcmSink> sink_;
  bool isRecording_;
  std::optional<WAVEFORMATEX> startedFormat_;
  std::thread thread_;
  std::mutex stopMutex_;
  std::condition_variable stopSignal_;
  bool stopRequested_ = false;
};

}  // namespace tavrik::platform
