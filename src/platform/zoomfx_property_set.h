// The property set of a 3D buffer of the software mixer: the ZoomFX buffer
// property (a box instead of a point, rendered by the mixer) and whatever
// the set beneath answers for every other property.
#pragma once

#include <memory>

#include "platform/sound_device.h"
#include "platform/voice_link.h"

namespace tavrik::platform {

class ZoomFxPropertySet final : public PropertySet {
 public:
  ZoomFxPropertySet(VoiceLink buffer, std::shared_ptr<PropertySet> others)
      : buffer_(std::move(buffer)), others_(std::move(others)) {}

  // Get and Set move the whole 52-byte record at once; a shorter buffer is
  // refused, a longer one moves 52 bytes.
  DeviceResult Get(const Guid& set, uint32_t id, void* instanceData, uint32_t instanceBytes, void* data,
                   uint32_t dataBytes, uint32_t* bytesReturned) override;
  DeviceResult Set(const Guid& set, uint32_t id, void* instanceData, uint32_t instanceBytes, const void* data,
                   uint32_t dataBytes) override;
  DeviceResult QuerySupport(const Guid& set, uint32_t id, uint32_t* support) override;

 private:
  VoiceLink buffer_;  // keeps the buffer alive
  std::shared_ptr<PropertySet> others_;
};

}  // namespace tavrik::platform
