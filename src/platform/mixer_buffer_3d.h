// The 3D side of a secondary buffer created with DSBCAPS_CTRL3D.
#pragma once

#include <memory>

#include "platform/sound_device.h"
#include "platform/voice_link.h"

namespace tavrik::platform {

class MixerBuffer3D final : public Buffer3D {
 public:
  explicit MixerBuffer3D(VoiceLink buffer) : buffer_(std::move(buffer)) {}

  DeviceResult GetAllParameters(DS3DBUFFER* out) override;
  DeviceResult SetAllParameters(const DS3DBUFFER& params, uint32_t apply) override;
  DeviceResult SetPosition(float x, float y, float z, uint32_t apply) override;
  DeviceResult SetVelocity(float x, float y, float z, uint32_t apply) override;
  DeviceResult SetMinDistance(float distance, uint32_t apply) override;
  DeviceResult SetMaxDistance(float distance, uint32_t apply) override;
  DeviceResult SetConeAngles(uint32_t insideDegrees, uint32_t outsideDegrees, uint32_t apply) override;
  DeviceResult SetConeOrientation(float x, float y, float z, uint32_t apply) override;
  DeviceResult SetConeOutsideVolume(int32_t volumeHundredthsDb, uint32_t apply) override;
  DeviceResult SetMode(uint32_t mode, uint32_t apply) override;

 private:
  // change edits the record; defined and used only in the .cpp file.
  template <typename Edit>
  DeviceResult Change(uint32_t apply, Edit change);

  VoiceLink buffer_;  // keeps the buffer alive
};

}  // namespace tavrik::platform
