#include "platform/device_core.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "outputs/paced_output.h"

namespace tavrik::platform {

DeviceCore::DeviceCore(std::unique_ptr<AudioOutput> output, OutputFactory replacement)
    : output_(std::move(output)), replacement_(std::move(replacement)), format_(mixer_.OutputFormat()) {}

DeviceCore::~DeviceCore() { Shutdown(); }

DeviceResult DeviceCore::SetOutputFormat(const WAVEFORMATEX& format) {
  std::lock_guard ops(opsMutex_);
  WAVEFORMATEX previous;
  bool wasRunning = false;
  {
    std::lock_guard state(stateMutex_);
    if (closed_) return kDsErrGeneric;
    previous = format_;
    format_ = format;
    wasRunning = running_;
  }
  if (!output_) {
    mixer_.SetOutputFormat(format);
    SetRunning(true);
    return kDsOk;
  }
  // The mixer goes on in the held format: restarting the wave file writer
  // would empty Tavrik.wav.
  if (output_->HeldFormat()) return kDsOk;
  if (output_->StartsOnFirstPlay() && !wasRunning) {
    mixer_.SetOutputFormat(format);
    return kDsOk;
  }
  // A running output stays "running" throughout: the restart is not
  // something the engine should see.
  if (wasRunning) output_->Stop();
  mixer_.SetOutputFormat(format);
  const DeviceResult result = output_->Start(format, &mixer_);
  if (Succeeded(result)) {
    SetRunning(true);
    StartWatching();
    return kDsOk;
  }
  // Keep sounding in the format that worked.
  {
    std::lock_guard state(stateMutex_);
    format_ = previous;
  }
  mixer_.SetOutputFormat(previous);
  // A device that never played (as in the start-up probes) is simply refused.
  if (!wasRunning) return result;
  if (Succeeded(output_->Start(previous, &mixer_))) return result;
  // It no longer starts in any format: the output is gone, not the format
  // refused. Playing goes on elsewhere, in the format asked for.
  {
    std::lock_guard state(stateMutex_);
    format_ = format;
  }
  ReplaceOutputOps(Clock::now());
  return kDsOk;
}

WAVEFORMATEX DeviceCore::OutputFormat() {
  std::lock_guard lock(stateMutex_);
  return format_;
}

DeviceResult DeviceCore::EnsureOutputRunning() {
  {
    // Every play comes here: once the output runs, it must not wait for an
    // output being replaced.
    std::lock_guard state(stateMutex_);
    if (closed_) return kDsErrGeneric;
    if (running_) return kDsOk;
  }
  std::lock_guard ops(opsMutex_);
  {
    std::lock_guard state(stateMutex_);
    if (closed_) return kDsErrGeneric;
    if (running_) return kDsOk;
  }
  if (output_) {
    DeviceResult result = output_->Start(mixer_.OutputFormat(), &mixer_);
    if (!Succeeded(result)) {
      if (!replacement_) return result;
      // The system's output cannot be opened now (a sound server with no
      // sink): the game plays on silently until it can.
      SetRunning(true);
      ReplaceOutputOps(Clock::now());
    }
    StartWatching();
  }
  SetRunning(true);
  return kDsOk;
}

bool DeviceCore::OutputRunning() {
  std::lock_guard lock(stateMutex_);
  return running_;
}

void DeviceCore::Shutdown() {
  {
    std::lock_guard state(stateMutex_);
    closed_ = true;
  }
  watchWake_.notify_all();
  std::thread watcher;
  {
    std::lock_guard watch(watchMutex_);
    watcher = std::move(watchThread_);
  }
  if (watcher.joinable()) watcher.join();
  std::lock_guard ops(opsMutex_);
  if (OutputRunning() && output_) output_->Stop();
  SetRunning(false);
}

void DeviceCore::CheckOutput() {
  std::lock_guard ops(opsMutex_);
  CheckOutputOps(Clock::now());
}

std::vector<std::string> DeviceCore::TakeOutputNotices() {
  std::lock_guard lock(stateMutex_);
  return std::exchange(notices_, {});
}

bool DeviceCore::IsClosed() {
  std::lock_guard lock(stateMutex_);
  return closed_;
}

void DeviceCore::SetRunning(bool running) {
  std::lock_guard lock(stateMutex_);
  running_ = running;
}

void DeviceCore::CheckOutputOps(Clock::time_point now) {
  if (IsClosed() || !OutputRunning() || !output_) return;
  if (!onStandIn_) {
    if (output_->Failed()) {
      ReplaceOutputOps(now);
    } else if (const std::optional<uint32_t> periodFrames = output_->LengthenPeriodAfterDropouts()) {
      AddNotice("Sound output dropped out; its period is now " + std::to_string(*periodFrames) + " frames");
    }
    return;
  }
  if (!replacement_ || now < nextReplacementTry_) return;
  // One render thread at a time: the stand-in stops while the replacement
  // tries to start.
  const WAVEFORMATEX format = OutputFormat();
  output_->Stop();
  std::unique_ptr<AudioOutput> next = replacement_();
  if (next && Succeeded(next->Start(format, &mixer_))) {
    output_ = std::move(next);
    onStandIn_ = false;
    AddNotice("Sound output restored on the system default output");
    return;
  }
  output_->Start(format, &mixer_);
  // Counted from the end of the attempt, which may itself have taken long.
  nextReplacementTry_ = Clock::now() + kReplacementRetryPeriod;
}

void DeviceCore::ReplaceOutputOps(Clock::time_point now) {
  const WAVEFORMATEX format = OutputFormat();
  output_->Stop();
  mixer_.SetOutputFormat(format);
  if (replacement_) {
    std::unique_ptr<AudioOutput> next = replacement_();
    if (next && Succeeded(next->Start(format, &mixer_))) {
      output_ = std::move(next);
      onStandIn_ = false;
      AddNotice("Sound output device lost; playing on the system default output");
      return;
    }
  }
  // The silent output starts in any format.
  auto standIn = std::make_unique<PacedOutput>(std::make_unique<DiscardingSink>());
  standIn->Start(format, &mixer_);
  output_ = std::move(standIn);
  onStandIn_ = true;
  nextReplacementTry_ = std::max(now, Clock::now()) + kReplacementRetryPeriod;
  SetRunning(true);
  AddNotice(replacement_ ? "Sound output device lost and no output can be opened; playing silently until one can"
                         : "Sound output failed; playing silently");
}

void DeviceCore::StartWatching() {
  std::lock_guard watch(watchMutex_);
  if (IsClosed() || watchThread_.joinable()) return;
  watchThread_ = std::thread(&DeviceCore::Watch, this);
}

// The watch thread: wakes every kWatchPeriod until Shutdown. It holds only
// opsMutex_ while it looks at or replaces the output.
void DeviceCore::Watch() {
  Clock::time_point lastLook = Clock::now();
  std::unique_lock state(stateMutex_);
  while (!closed_) {
    watchWake_.wait_for(state, kWatchPeriod, [this] { return closed_; });
    if (closed_) break;
    state.unlock();
    const Clock::time_point now = Clock::now();
    // After a long sleep the whole process was suspended: give the output's
    // own thread a period to run again before judging it silent.
    const bool suspended = now - lastLook > 10 * kWatchPeriod;
    if (!suspended) CheckOutput();
    lastLook = Clock::now();
    state.lock();
  }
}

void DeviceCore::AddNotice(std::string notice) {
  std::lock_guard lock(stateMutex_);
  if (notices_.size() == kMaxNotices) notices_.erase(notices_.begin());
  notices_.push_back(std::move(notice));
}

}  // namespace tavrik::platform
