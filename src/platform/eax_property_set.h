// The property set of a 3D secondary buffer of the software mixer: the EAX
// listener sets (versions 1 to 3, for the device's one room) and the EAX
// buffer sets (for this buffer's voice), each through the property that
// carries its whole record. Any other set goes to the next property set in
// line.
#pragma once

#include <memory>

#include "platform/sound_device.h"
#include "platform/voice_link.h"

namespace tavrik::platform {

class EaxPropertySet final : public PropertySet {
 public:
  EaxPropertySet(VoiceLink buffer, std::shared_ptr<PropertySet> others)
      : buffer_(std::move(buffer)), others_(std::move(others)) {}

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
