// The property set of a buffer of the software mixer for the sets it does not
// carry: every property answers as unsupported (QuerySupport succeeds
// without the get and set bits). On 3D buffers EaxPropertySet answers the EAX
// sets and hands the rest to ZoomFxPropertySet, which hands every set but
// ZoomFX's on to this one.
#pragma once

#include <memory>

#include "platform/sound_device.h"

namespace tavrik::platform {

class UnsupportedPropertySet final : public PropertySet {
 public:
  // Keeps its buffer alive, as every sub-interface does.
  explicit UnsupportedPropertySet(std::shared_ptr<SoundBuffer> buffer) : buffer_(std::move(buffer)) {}

  DeviceResult Get(const Guid& set, uint32_t id, void* instanceData, uint32_t instanceBytes, void* data,
                   uint32_t dataBytes, uint32_t* bytesReturned) override;
  DeviceResult Set(const Guid& set, uint32_t id, void* instanceData, uint32_t instanceBytes, const void* data,
                   uint32_t dataBytes) override;
  DeviceResult QuerySupport(const Guid& set, uint32_t id, uint32_t* support) override;

 private:
  std::shared_ptr<SoundBuffer> buffer_;
};

}  // namespace tavrik::platform
