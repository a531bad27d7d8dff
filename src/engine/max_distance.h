// Whether a 3D voice lies beyond its largest distance from the listener:
// a 3D play there is refused and a playing voice there is muted.
#pragma once

#include <cmath>

#include "device_records/device_types.h"

namespace tavrik::engine {

// In double: in float the squares overflow from about 1.8e19 units, and
// every distance past that would read as infinite, beyond any MaxDist.
// Either point may be the device's vector or the engine's own (same fields).
template <typename ListenerPoint, typename SourcePoint>
bool BeyondMaxDistance(const ListenerPoint& listener, const SourcePoint& source, float maxDistance) {
  const double dx = static_cast<double>(listener.x) - source.x;
  const double dy = static_cast<double>(listener.y) - source.y;
  const double dz = static_cast<double>(listener.z) - source.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz) > maxDistance;
}

}  // namespace tavrik::engine
