// A secondary buffer of the software mixer: sound data the engine writes
// through Lock/Unlock and the mixer reads as one voice. The mixer reads the
// data without a lock, as a sound card would: the engine writes the half the
// play cursor has left while the mixer reads the other. Unlock publishes what
// was written to the next render pass; Lock on a stopped buffer waits for a
// pass that took the voice before it stopped.
#pragma once

#include <memory>

#include "platform/device_core.h"
#include "platform/sound_device.h"
#include "platform/voice.h"

namespace tavrik::platform {

class SecondaryBuffer final : public SoundBuffer, public std::enable_shared_from_this<SecondaryBuffer> {
 public:
  // Checks the description (size field, flags, format, length, 3D algorithm)
  // and creates the buffer, filled with silence.
  static DeviceResult Create(const std::shared_ptr<DeviceCore>& core, const BufferDescription& description,
                             std::shared_ptr<SoundBuffer>* buffer);

  SecondaryBuffer(std::shared_ptr<DeviceCore> core, std::shared_ptr<Voice> voice);
  ~SecondaryBuffer() override;

  DeviceCore& Core() { return *core_; }
  Voice& GetVoice() { return *voice_; }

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
  std::shared_ptr<Voice> voice_;
};

}  // namespace tavrik::platform
