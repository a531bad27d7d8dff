// What a secondary buffer's 3D side and property sets reach through it: the
// device core and the buffer's voice. The link holds a share of the buffer,
// so they keep it alive as long as they are held, without knowing its class.
#pragma once

#include <memory>

#include "mixer/voice.h"
#include "platform/device_core.h"

namespace tavrik::platform {

class VoiceLink {
 public:
  VoiceLink(std::shared_ptr<void> buffer, DeviceCore& core, Voice& voice)
      : buffer_(std::move(buffer)), core_(&core), voice_(&voice) {}

  DeviceCore& Core() const { return *core_; }
  Voice& GetVoice() const { return *voice_; }

 private:
  std::shared_ptr<void> buffer_;  // keeps the buffer, and so its core and voice, alive
  DeviceCore* core_;
  Voice* voice_;
};

}  // namespace tavrik::platform
