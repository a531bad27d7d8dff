// A sound device of the software mixer: creates the primary and secondary
// buffers and answers capabilities and speaker configuration. Its output is
// an SDL playback device, the silent output, the wave file writer, or none
// for the render-on-demand driver.
#pragma once

#include <memory>
#include <mutex>

#include "outputs/audio_output.h"
#include "platform/device_core.h"
#include "platform/sound_device.h"

namespace tavrik::platform {

class MixerDevice final : public SoundDevice {
 public:
  // replacement: makes the output that takes over when output fails (see
  // DeviceCore).
  explicit MixerDevice(std::unique_ptr<AudioOutput> output, DeviceCore::OutputFactory replacement = {});
  // Stops the output; buffers still held stay valid but silent.
  ~MixerDevice() override;

  const std::shared_ptr<DeviceCore>& Core() const { return core_; }

  DeviceResult CreateSoundBuffer(const BufferDescription& description, std::shared_ptr<SoundBuffer>* buffer) override;
  DeviceResult GetCaps(DSCAPS* caps) override;
  DeviceResult GetSpeakerConfig(uint32_t* config) override;
  DeviceResult SetSpeakerConfig(uint32_t config) override;
  std::vector<std::string> TakeOutputNotices() override;

 private:
  std::shared_ptr<DeviceCore> core_;
  std::mutex primaryMutex_;
  std::weak_ptr<SoundBuffer> primary_;  // one primary buffer per device, shared
};

}  // namespace tavrik::platform
