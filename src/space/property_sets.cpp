/*
 * Maps an EAX kind and version, or ZoomFX, to a fixed property-set record, then runs the device's
 * support query, set and get calls against that record. Each EAX entry checks that the version is
 * 1 to 3 before it looks up the record. So row 0 of each table is only ever returned by
 * EaxPropertySet and never reaches a device. Every transfer passes no instance data and exactly
 * the record's byte length.
 */
#include "space/property_sets.h"

#include <array>

namespace tavrik::space {
namespace {

// The row index is the EAX version; row 0, with the null set and a zero length, is what any
// version outside 1 to 3 maps to.
constexpr std::array<PropertySetId, 4> kEaxListenerSets{{
    {platform::kGuidNull, 0xFFFFFFFFu, 0},
    {platform::DSPROPSETID_EAX10_ListenerProperties, 0, 16},
    {platform::DSPROPSETID_EAX20_ListenerProperties, 1, 56},
    {platform::DSPROPSETID_EAX30_ListenerProperties, 1, 112},
}};

constexpr std::array<PropertySetId, 4> kEaxBufferSets{{
    {platform::kGuidNull, 0xFFFFFFFFu, 0},
    {platform::DSPROPSETID_EAX10_BufferProperties, 0, 4},
    {platform::DSPROPSETID_EAX20_BufferProperties, 1, 52},
    {platform::DSPROPSETID_EAX30_BufferProperties, 1, 72},
}};

constexpr PropertySetId kZoomFxSet{platform::DSPROPSETID_ZOOMFX_BufferProperties, 0, 52};

bool ValidEaxVersion(int version) { return version >= 1 && version <= 3; }

// Support counts only when the device reports both the get bit and the set bit; a device offering
// only one, a failed query or a null interface all give false.
bool QueryGetAndSet(platform::PropertySet* properties, const PropertySetId& id) {
  if (properties == nullptr) return false;
  uint32_t support = 0;
  if (!platform::Succeeded(properties->QuerySupport(id.set, id.propertyId, &support))) return false;
  constexpr uint32_t kBoth = platform::KSPROPERTY_SUPPORT_GET | platform::KSPROPERTY_SUPPORT_SET;
  return (support & kBoth) == kBoth;
}

bool Write(platform::PropertySet* properties, const PropertySetId& id, const void* data) {
  if (properties == nullptr || data == nullptr) return false;
  // The caller's buffer must hold at least id.dataBytes, since the device is handed that length
  // and not the size of whatever data points to.
  return platform::Succeeded(properties->Set(id.set, id.propertyId, nullptr, 0, data, id.dataBytes));
}

bool Read(platform::PropertySet* properties, const PropertySetId& id, void* data) {
  if (properties == nullptr || data == nullptr) return false;
  uint32_t returned = 0;
  return platform::Succeeded(properties->Get(id.set, id.propertyId, nullptr, 0, data, id.dataBytes, &returned));
}

}  // namespace

const PropertySetId& EaxPropertySet(EaxKind kind, int version) {
  size_t index = ValidEaxVersion(version) ? static_cast<size_t>(version) : 0;
  return kind == EaxKind::Listener ? kEaxListenerSets[index] : kEaxBufferSets[index];
}

const PropertySetId& ZoomFxPropertySet() { return kZoomFxSet; }

bool EaxSupported(platform::PropertySet* properties, EaxKind kind, int version) {
  return ValidEaxVersion(version) && QueryGetAndSet(properties, EaxPropertySet(kind, version));
}

bool ZoomFxSupported(platform::PropertySet* properties) { return QueryGetAndSet(properties, kZoomFxSet); }

bool EaxWrite(platform::PropertySet* properties, EaxKind kind, int version, const void* data) {
  return ValidEaxVersion(version) && Write(properties, EaxPropertySet(kind, version), data);
}

bool EaxRead(platform::PropertySet* properties, EaxKind kind, int version, void* data) {
  return ValidEaxVersion(version) && Read(properties, EaxPropertySet(kind, version), data);
}

bool ZoomFxWrite(platform::PropertySet* properties, const void* data) { return Write(properties, kZoomFxSet, data); }

bool ZoomFxRead(platform::PropertySet* properties, void* data) { return Read(properties, kZoomFxSet, data); }

}  // namespace tavrik::space
