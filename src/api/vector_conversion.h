// The public Vector3 and the device layer's vector hold the same three floats
// (x, y, z in the listener's left-handed space); the exports convert here.
#pragma once

#include <tavrik/tavrik.h>

#include "device_records/device_types.h"

namespace tavrik::api {

inline platform::DsVector ToDevice(const Vector3& v) { return {v.x, v.y, v.z}; }
inline Vector3 FromDevice(const platform::DsVector& v) { return {v.x, v.y, v.z}; }

}  // namespace tavrik::api
