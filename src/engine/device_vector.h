// The engine's vectors and the device's hold the same three floats; the
// engine converts where it hands one to the device or reads one back.
#pragma once

#include <optional>

#include "engine/engine_control.h"
#include "device_records/device_types.h"

namespace tavrik::engine {

inline platform::DsVector ToDeviceVector(const Vector3& v) { return {v.x, v.y, v.z}; }
inline Vector3 FromDeviceVector(const platform::DsVector& v) { return {v.x, v.y, v.z}; }

// A component that compares less or greater counts as a change, and so does
// any value given over a stored not-a-number (else a value corrected after a
// refused one would never reach the device); a not-a-number given over a
// number never does, and -0.0 equals 0.0.
inline bool FactorDiffers(float given, float stored) {
  return given < stored || given > stored || (stored != stored);
}
inline bool VectorDiffers(const Vector3& given, const platform::DsVector& stored) {
  return FactorDiffers(given.x, stored.x) || FactorDiffers(given.y, stored.y) || FactorDiffers(given.z, stored.z);
}

// Stores a vector given that differs from the stored one; true when it did.
inline bool StoreVectorIfChanged(const std::optional<Vector3>& given, platform::DsVector& stored) {
  if (!given || !VectorDiffers(*given, stored)) return false;
  stored = ToDeviceVector(*given);
  return true;
}

}  // namespace tavrik::engine
