/*
 * Start opens the sink and starts a thread that renders the mix in bursts, writes each burst to
 * the sink and sleeps until the next one is due. Stop sets the flag under the mutex, wakes that
 * sleep, joins the thread, then closes the sink. HeldFormat reports the started format only for a
 * recording.
 */
#include "outputs/paced_output.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "mixer/mixer.h"

namespace tavrik::platform {

DeviceResult PacedOutput::Start(const WAVEFORMATEX& format, Mixer* mixer) {
  // Joins any running thread and closes the sink before reopening it.
  Stop();
  DeviceResult opened = sink_->Open(format);
  if (!Succeeded(opened)) return opened;
  stopRequested_ = false;
  startedFormat_ = format;
  thread_ = std::thread(&PacedOutput::Run, this, format, mixer);
  return kDsOk;
}

std::optional<WAVEFORMATEX> PacedOutput::HeldFormat() const {
  if (!isRecording_) return std::nullopt;
  return startedFormat_;
}

void PacedOutput::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(stopMutex_);
    stopRequested_ = true;
  }
  stopSignal_.notify_all();
  thread_.join();
  sink_->Close();
}

void PacedOutput::Run(WAVEFORMATEX format, Mixer* mixer) {
  using Clock = std::chrono::steady_clock;
  // At 44100 Hz a burst is 441 frames.
  const uint32_t burstFrames = std::max<uint32_t>(1, format.nSamplesPerSec / 100);
  std::vector<uint8_t> burst(static_cast<size_t>(burstFrames) * format.nBlockAlign);
  Clock::time_point start = Clock::now();
  uint64_t framesRendered = 0;
  std::unique_lock lock(stopMutex_);
  while (!stopRequested_) {
    // Unlocked so that Stop can set its flag without waiting for a render or write to finish.
    lock.unlock();
    mixer->Render(burst.data(), burstFrames);
    sink_->Write(burst.data(), burst.size());
    lock.lock();
    framesRendered += burstFrames;
    Clock::time_point due =
        start + std::chrono::nanoseconds(framesRendered * 1000000000ull / format.nSamplesPerSec);
    Clock::time_point now = Clock::now();
    if (now - due > std::chrono::milliseconds(200)) {
      // Far behind (the process was suspended): pick up from now rather than
      // rushing through the backlog.
      start = now;
      framesRendered = 0;
      continue;
    }
    stopSignal_.wait_until(lock, due, [this] { return stopRequested_; });
  }
}

}  // namespace tavrik::platform
