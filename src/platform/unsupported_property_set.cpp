/*
 * Answers every get and set as unsupported, while QuerySupport succeeds and reports no support
 * bits.
 */
#include "platform/unsupported_property_set.h"

namespace tavrik::platform {

DeviceResult UnsupportedPropertySet::Get(const Guid&, uint32_t, void*, uint32_t, void*, uint32_t,
                                         uint32_t* bytesReturned) {
  // Reports zero bytes returned, so a caller that reads the count sees that nothing was written.
  if (bytesReturned) *bytesReturned = 0;
  return kDsErrUnsupported;
}

DeviceResult UnsupportedPropertySet::Set(const Guid&, uint32_t, void*, uint32_t, const void*, uint32_t) {
  return kDsErrUnsupported;
}

DeviceResult UnsupportedPropertySet::QuerySupport(const Guid&, uint32_t, uint32_t* support) {
  if (!support) return kDsErrInvalidParam;
  *support = 0;
  return kDsOk;
}

}  // namespace tavrik::platform
