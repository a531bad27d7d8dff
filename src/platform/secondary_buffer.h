// A secondary buffer of the software mixer: sound data the engine writes
// through Lock/Unlock and the mixer reads as one voice. The engine refills
// the half the play cursor has left while the mixer reads the other; a refill
// that comes late, with the mixer already reading ahead into that half, must
// still not tear what a pass reads. So a region locked while the buffer plays
// is a copy, which Unlock puts in place between two mixes of the voice. A
// stopped buffer is written in place: Lock on it waits for a pass that took
// the voice before it stopped. One region is out at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "mixer/voice.h"
#include "platform/device_core.h"
#include "platform/sound_device.h"
#include "platform/voice_link.h"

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
  VoiceLink Link() { return VoiceLink(shared_from_this(), *core_, *voice_); }

  std::shared_ptr<DeviceCore> core_;
  std::shared_ptr<Voice> voice_;
  // The region out between Lock and Unlock: in copy_ when the buffer was
  // playing at Lock, else the data itself. The copy is kept for the next
  // refill. Without memory for it, the region is the data, and the mixer
  // waits on the voice's data mutex, held here, until Unlock.
  std::mutex regionMutex_;
  bool regionOut_ = false;
  bool regionIsCopy_ = false;
  uint32_t regionOffsetBytes_ = 0;
  uint32_t regionBytes_ = 0;
  std::unique_ptr<uint8_t[]> copy_;
  uint32_t copyCapacityBytes_ = 0;
  std::unique_lock<std::mutex> inPlaceGuard_;
};

}  // namespace tavrik::platform
