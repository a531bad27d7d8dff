// The primary buffer of a device: its format is the output format, its
// volume the master volume, and the 3D listener lives on it. The engine
// cannot write into it.
#pragma once

#include <memory>

#include "platform/device_core.h"
#include "platform/sound_device.h"

namespace tavrik::platform {

class PrimaryBuffer final : public SoundBuffer, public std::enable_shared_from_this<PrimaryBuffer> {
 public:
  PrimaryBuffer(std::shared_ptr<DeviceCore> core, uint32_t flags) : core_(std::move(core)), flags_(flags) {}

  DeviceCore& Core() { return *core_; }

  std::shared_ptr<Listener3D> QueryListener() override;
  std::shared_ptr<Buffer3D> Query3DBuffer() override;
  std::shared_ptr<PropertySet> QueryPropertySet() override;
  DeviceResult SetFormat(const WAVEFORMATEX& format) override;
  DeviceResult GetFormat(WAVEFORMATEX* out) override;
  DeviceResult GetStatus(uint32_t* status) override;
  DeviceResult Restore() override;
  DeviceResult Lock(uint32_t offsetBytes, uint32_t lengthBytes, void** region, uint32_t* regionBytes) override;
  DeviceResult Unlock(void* region, uint32_t regionBytes) override;
  DeviceResult Play(uint32_t flags) override;
  DeviceResult Stop() override;
  DeviceResult SetCurrentPosition(uint32_t playCursorBytes) override;
  DeviceResult GetCurrentPosition(uint32_t* playCursorBytes, uint32_t* writeCursorBytes) override;
  DeviceResult SetVolume(int32_t hundredthsDb) override;
  DeviceResult GetVolume(int32_t* hundredthsDb) override;
  DeviceResult SetPan(int32_t pan) override;
  DeviceResult GetPan(int32_t* pan) override;
  DeviceResult SetFrequency(uint32_t hz) override;
  DeviceResult GetFrequency(uint32_t* hz) override;

 private:
  std::shared_ptr<DeviceCore> core_;
  uint32_t flags_;
};

}  // namespace tavrik::platform
