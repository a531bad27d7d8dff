// The EAX (versions 1 to 3) and ZoomFX property sets that a device may offer
// on a buffer's property-set interface. Every transfer moves exactly the data
// length of its set; EAX version 0 is a placeholder no device supports.
#pragma once

#include <cstdint>

#include "platform/sound_device.h"

namespace tavrik::space {

enum class EaxKind { Listener, Buffer };

struct PropertySetId {
  platform::Guid set;
  uint32_t propertyId;
  uint32_t dataBytes;
};

// The set, property and length of an EAX kind and version (0 to 3).
const PropertySetId& EaxPropertySet(EaxKind kind, int version);
const PropertySetId& ZoomFxPropertySet();

// True when the interface answers both get and set support for the set.
bool EaxSupported(platform::PropertySet* properties, EaxKind kind, int version);
bool ZoomFxSupported(platform::PropertySet* properties);

// Write or read the whole structure of the set. EAX version 0 and versions
// outside 1 to 3 always fail.
bool EaxWrite(platform::PropertySet* properties, EaxKind kind, int version, const void* data);
bool EaxRead(platform::PropertySet* properties, EaxKind kind, int version, void* data);
bool ZoomFxWrite(platform::PropertySet* properties, const void* data);
bool ZoomFxRead(platform::PropertySet* properties, void* data);

}  // namespace tavrik::space
