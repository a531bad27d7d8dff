// The sequence that opens a sound device for use: the device object at the
// exclusive cooperative level, its primary buffer, the primary buffer's 3D
// listener and the primary format. The device list's probes and the engine's
// own device (at TAVRIK_Init and at every rebuild) open devices this way.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/sound_device.h"

namespace tavrik::engine {

struct OpenedDevice {
  std::unique_ptr<platform::SoundDevice> device;
  std::shared_ptr<platform::SoundBuffer> primary;
  std::shared_ptr<platform::Listener3D> listener;

  // Releases the listener, the primary buffer and the device, in that order.
  void Close();
};

struct DeviceOpenRequest {
  std::optional<platform::Guid> identifier;  // none: the system's default device
  uint32_t window = 0;
  uint32_t primaryFlags = 0;  // DSBCAPS_PRIMARYBUFFER and the controls wanted
  platform::WAVEFORMATEX format{};
  // When set, the listener's parameters are read into it before the format is
  // set.
  platform::DS3DLISTENER* listenerParameters = nullptr;
};

// True with every part of opened set; false with opened closed.
bool OpenDeviceForUse(platform::DeviceDriver& driver, const DeviceOpenRequest& request, OpenedDevice& opened);

}  // namespace tavrik::engine
