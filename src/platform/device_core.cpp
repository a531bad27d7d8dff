#include "platform/device_core.h"

namespace tavrik::platform {

DeviceResult DeviceCore::SetOutputFormat(const WAVEFORMATEX& format) {
  std::lock_guard lock(outputMutex_);
  if (closed_) return kDsErrGeneric;
  const bool wasRunning = running_;
  if (running_) {
    if (output_) output_->Stop();
    running_ = false;
  }
  WAVEFORMATEX previous = mixer_.OutputFormat();
  mixer_.SetOutputFormat(format);
  if (!output_) {
    running_ = true;
    return kDsOk;
  }
  if (output_->StartsOnFirstPlay() && !wasRunning) return kDsOk;
  DeviceResult result = output_->Start(format, &mixer_);
  if (!Succeeded(result)) {
    // Keep sounding in the format that worked.
    mixer_.SetOutputFormat(previous);
    if (wasRunning) running_ = Succeeded(output_->Start(previous, &mixer_));
    return result;
  }
  running_ = true;
  return kDsOk;
}

DeviceResult DeviceCore::EnsureOutputRunning() {
  std::lock_guard lock(outputMutex_);
  if (closed_) return kDsErrGeneric;
  if (running_) return kDsOk;
  if (output_) {
    DeviceResult result = output_->Start(mixer_.OutputFormat(), &mixer_);
    if (!Succeeded(result)) return result;
  }
  running_ = true;
  return kDsOk;
}

bool DeviceCore::OutputRunning() {
  std::lock_guard lock(outputMutex_);
  return running_;
}

void DeviceCore::Shutdown() {
  std::lock_guard lock(outputMutex_);
  if (running_ && output_) output_->Stop();
  running_ = false;
  closed_ = true;
}

bool DeviceCore::IsClosed() {
  std::lock_guard lock(outputMutex_);
  return closed_;
}

}  // namespace tavrik::platform
