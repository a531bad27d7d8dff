// The render-on-demand driver: the software mixer with no real-time output.
// Tests install it (InstallDriver), let the library open its one device and
// then render any number of frames synchronously and inspect them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sound_device.h"

namespace tavrik::platform {

class DeviceCore;

class RenderDriver final : public DeviceDriver {
 public:
  bool HasOutputDevices() override { return true; }
  // One device: identifier none, description "Render on demand".
  std::vector<DeviceDescription> Enumerate() override;
  DeviceResult Open(const std::optional<Guid>& identifier, uint32_t window, uint32_t cooperativeLevel,
                    std::unique_ptr<SoundDevice>* device) override;

  // Renders frameCount frames of the most recently opened device, in its
  // primary buffer's format; empty when that device has been released.
  std::vector<uint8_t> Render(uint32_t frameCount);
  // Its output format (44100 Hz, 16 bits, stereo until the primary's format is set).
  WAVEFORMATEX OutputFormat();

 private:
  std::mutex mutex_;
  std::weak_ptr<DeviceCore> lastOpened_;
};

}  // namespace tavrik::platform
