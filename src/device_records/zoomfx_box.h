// The ZoomFX buffer property of a 3D voice: a box instead of a point. Min and
// Max are opposite corners in the box's own frame (x along Top × Front, y
// along Top, z along Front, left-handed like the listener's), relative to the
// voice's position; a zero Front or Top stands for the listener space's
// axes. MacroFX nonzero turns on the near-field effect.
#pragma once

#include <cstdint>

#include "device_records/device_types.h"

namespace tavrik::platform {

struct ZoomFxBox {
  DsVector min;
  DsVector max;
  DsVector front;
  DsVector top;
  int32_t macroFx;
};
static_assert(sizeof(ZoomFxBox) == 52);

// A box whose opposite corners coincide: a point, rendered as one.
inline bool IsPointBox(const ZoomFxBox& box) {
  return box.min.x == box.max.x && box.min.y == box.max.y && box.min.z == box.max.z;
}

}  // namespace tavrik::platform
