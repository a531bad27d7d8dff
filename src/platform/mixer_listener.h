// The 3D listener of a device, reached through its primary buffer.
#pragma once

#include <memory>

#include "platform/device_core.h"
#include "platform/sound_device.h"

namespace tavrik::platform {

class MixerListener final : public Listener3D {
 public:
  // core shares ownership with the primary buffer it was reached through.
  explicit MixerListener(std::shared_ptr<DeviceCore> core) : core_(std::move(core)) {}

  DeviceResult GetAllParameters(DS3DLISTENER* out) override;
  DeviceResult SetAllParameters(const DS3DLISTENER& params, uint32_t apply) override;
  DeviceResult SetPosition(float x, float y, float z, uint32_t apply) override;
  DeviceResult SetVelocity(float x, float y, float z, uint32_t apply) override;
  DeviceResult SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ,
                              uint32_t apply) override;
  DeviceResult SetDistanceFactor(float metresPerUnit, uint32_t apply) override;
  DeviceResult SetRolloffFactor(float factor, uint32_t apply) override;
  DeviceResult SetDopplerFactor(float factor, uint32_t apply) override;
  // Applies every deferred listener and 3D buffer setting of the device.
  DeviceResult CommitDeferredSettings() override;

 private:
  // change edits the record; defined and used only in the .cpp file.
  template <typename Edit>
  DeviceResult Change(uint32_t apply, Edit change);

  std::shared_ptr<DeviceCore> core_;  // keeps the primary buffer alive
};

}  // namespace tavrik::platform
