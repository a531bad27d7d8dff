#include "platform/device_core.h"

#include <utility>

#include "outputs/paced_output.h"

namespace tavrik::platform {

DeviceCore::DeviceCore(std::unique_ptr<AudioOutput> output, OutputFactory replacement)
    : output_(std::move(output)), replacement_(std::move(replacement)), format_(mixer_.OutputFormat()) {}

DeviceCore::~DeviceCore() { Shutdown(); }

DeviceResult DeviceCore::SetOutputFormat(const WAVEFORMATEX& format) {
  std::lock_guard lock(outputMutex_);
  if (closed_) return kDsErrGeneric;
  const WAVEFORMATEX previous = format_;
  format_ = format;
  if (!output_) {
    mixer_.SetOutputFormat(format);
    running_ = true;
    return kDsOk;
  }
  // The mixer goes on in the held format: restarting the wave file writer
  // would empty Tavrik.wav.
  if (output_->HeldFormat()) return kDsOk;
  const bool wasRunning = running_;
  if (output_->StartsOnFirstPlay() && !wasRunning) {
    mixer_.SetOutputFormat(format);
    return kDsOk;
  }
  if (running_) {
    output_->Stop();
    running_ = false;
  }
  mixer_.SetOutputFormat(format);
  const DeviceResult result = output_->Start(format, &mixer_);
  if (Succeeded(result)) {
    running_ = true;
    StartWatchingLocked();
    return kDsOk;
  }
  // Keep sounding in the format that worked.
  format_ = previous;
  mixer_.SetOutputFormat(previous);
  // A device that never played (as in the start-up probes) is simply refused.
  if (!wasRunning) return result;
  if (Succeeded(output_->Start(previous, &mixer_))) {
    running_ = true;
    return result;
  }
  // It no longer starts in any format: the output is gone, not the format
  // refused. Playing goes on elsewhere, in the format asked for.
  format_ = format;
  running_ = true;
  ReplaceOutputLocked(Clock::now());
  return kDsOk;
}

WAVEFORMATEX DeviceCore::OutputFormat() {
  std::lock_guard lock(outputMutex_);
  return format_;
}

DeviceResult DeviceCore::EnsureOutputRunning() {
  std::lock_guard lock(outputMutex_);
  if (closed_) return kDsErrGeneric;
  if (running_) return kDsOk;
  if (output_) {
    DeviceResult result = output_->Start(mixer_.OutputFormat(), &mixer_);
    if (!Succeeded(result)) return result;
    StartWatchingLocked();
  }
  running_ = true;
  return kDsOk;
}

bool DeviceCore::OutputRunning() {
  std::lock_guard lock(outputMutex_);
  return running_;
}

void DeviceCore::Shutdown() {
  std::thread watcher;
  {
    std::lock_guard lock(outputMutex_);
    if (running_ && output_) output_->Stop();
    running_ = false;
    closed_ = true;
    watcher = std::move(watchThread_);
  }
  watchWake_.notify_all();
  if (watcher.joinable()) watcher.join();
}

bool DeviceCore::IsClosed() {
  std::lock_guard lock(outputMutex_);
  return closed_;
}

void DeviceCore::CheckOutput() {
  std::lock_guard lock(outputMutex_);
  CheckOutputLocked(Clock::now());
}

std::vector<std::string> DeviceCore::TakeOutputNotices() {
  std::lock_guard lock(outputMutex_);
  return std::exchange(notices_, {});
}

void DeviceCore::CheckOutputLocked(Clock::time_point now) {
  if (closed_ || !running_ || !output_) return;
  if (!onStandIn_) {
    if (output_->Failed()) ReplaceOutputLocked(now);
    return;
  }
  if (!replacement_ || now < nextReplacementTry_) return;
  // One render thread at a time: the stand-in stops while the replacement
  // tries to start.
  output_->Stop();
  std::unique_ptr<AudioOutput> next = replacement_();
  if (next && Succeeded(next->Start(format_, &mixer_))) {
    output_ = std::move(next);
    onStandIn_ = false;
    AddNoticeLocked("Sound output restored on the system default output");
    return;
  }
  output_->Start(format_, &mixer_);
  nextReplacementTry_ = now + kReplacementRetryPeriod;
}

void DeviceCore::ReplaceOutputLocked(Clock::time_point now) {
  output_->Stop();
  mixer_.SetOutputFormat(format_);
  if (replacement_) {
    std::unique_ptr<AudioOutput> next = replacement_();
    if (next && Succeeded(next->Start(format_, &mixer_))) {
      output_ = std::move(next);
      onStandIn_ = false;
      AddNoticeLocked("Sound output device lost; playing on the system default output");
      return;
    }
  }
  // The silent output starts in any format.
  auto standIn = std::make_unique<PacedOutput>(std::make_unique<DiscardingSink>());
  standIn->Start(format_, &mixer_);
  output_ = std::move(standIn);
  onStandIn_ = true;
  nextReplacementTry_ = now + kReplacementRetryPeriod;
  AddNoticeLocked(replacement_ ? "Sound output device lost and no output can be opened; playing silently until one can"
                               : "Sound output failed; playing silently");
}

void DeviceCore::StartWatchingLocked() {
  if (closed_ || watchThread_.joinable()) return;
  watchThread_ = std::thread(&DeviceCore::Watch, this);
}

// The watch thread: wakes every kWatchPeriod until Shutdown.
void DeviceCore::Watch() {
  std::unique_lock lock(outputMutex_);
  Clock::time_point lastLook = Clock::now();
  while (!closed_) {
    watchWake_.wait_for(lock, kWatchPeriod, [this] { return closed_; });
    if (closed_) break;
    const Clock::time_point now = Clock::now();
    // After a long sleep the whole process was suspended: give the output's
    // own thread a period to run again before judging it silent.
    const bool suspended = now - lastLook > 10 * kWatchPeriod;
    lastLook = now;
    if (!suspended) CheckOutputLocked(now);
  }
}

void DeviceCore::AddNoticeLocked(std::string notice) {
  if (notices_.size() == kMaxNotices) notices_.erase(notices_.begin());
  notices_.push_back(std::move(notice));
}

}  // namespace tavrik::platform
