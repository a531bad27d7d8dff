#include "space/property_sets.h"

#include <array>

namespace tavrik::space {
namespace {

using platform::Guid;

constexpr std::array<PropertySetId, 4> kEaxListenerSets{{
    {platform::kGuidNull, 0xFFFFFFFFu, 0},
    {Guid{0x4A4E6FC1, 0xC341, 0x11D1, {0xB7, 0x3A, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}}, 0, 16},
    {Guid{0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}}, 1, 56},
    {Guid{0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}}, 1, 112},
}};

constexpr std::array<PropertySetId, 4> kEaxBufferSets{{
    {platform::kGuidNull, 0xFFFFFFFFu, 0},
    {Guid{0x4A4E6FC0, 0xC341, 0x11D1, {0xB7, 0x3A, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}}, 0, 4},
    {Guid{0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}}, 1, 52},
    {Guid{0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}}, 1, 72},
}};

constexpr PropertySetId kZoomFxSet{
    Guid{0xCD5368E0, 0x3450, 0x11D3, {0x8B, 0x6E, 0x00, 0x10, 0x5A, 0x9B, 0x7B, 0xBC}}, 0, 52};

bool ValidEaxVersion(int version) { return version >= 1 && version <= 3; }

bool QueryGetAndSet(platform::PropertySet* properties, const PropertySetId& id) {
  if (properties == nullptr) return false;
  uint32_t support = 0;
  if (!platform::Succeeded(properties->QuerySupport(id.set, id.propertyId, &support))) return false;
  constexpr uint32_t kBoth = platform::KSPROPERTY_SUPPORT_GET | platform::KSPROPERTY_SUPPORT_SET;
  return (support & kBoth) == kBoth;
}

bool Write(platform::PropertySet* properties, const PropertySetId& id, const void* data) {
  if (properties == nullptr || data == nullptr) return false;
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
