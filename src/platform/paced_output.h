// A real-time output without a sound card: its own thread renders the mix in
// bursts of about 10 ms at the pace of the output rate and hands each burst
// to a sink (the silent output discards it, the wave file writer stores it).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio_output.h"
#include "platform/pcm_sink.h"

namespace tavrik::platform {

class PacedOutput final : public AudioOutput {
 public:
  explicit PacedOutput(std::unique_ptr<PcmSink> sink, bool startsOnFirstPlay = false)
      : sink_(std::move(sink)), startsOnFirstPlay_(startsOnFirstPlay) {}
  ~PacedOutput() override { Stop(); }

  DeviceResult Start(const WAVEFORMATEX& format, Mixer* mixer) override;
  void Stop() override;
  bool StartsOnFirstPlay() const override { return startsOnFirstPlay_; }

 private:
  void Run(WAVEFORMATEX format, Mixer* mixer);

  std::unique_ptr<PcmSink> sink_;
  bool startsOnFirstPlay_;
  std::thread thread_;
  std::mutex stopMutex_;
  std::condition_variable stopSignal_;
  bool stopRequested_ = false;
};

}  // namespace tavrik::platform
