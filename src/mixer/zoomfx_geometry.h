// Where a ZoomFX box lies around the listener: its nearest point, which
// decides attenuation and Doppler, and the directions it covers. Pure
// functions, called by the render thread on copies of the parameters.
#pragma once

#include "device_records/device_types.h"
#include "device_records/zoomfx_box.h"

namespace tavrik::platform {

struct ZoomFxView {
  // The point of the box nearest the listener, in the space the buffer's
  // position is given in (the listener's own position when inside).
  DsVector nearestPoint{};
  bool listenerInside = false;
  // Towards the box's centre, in the listener's frame (unit length; straight
  // ahead when the centre is where the listener stands).
  double centre[3] = {0.0, 0.0, 1.0};
  // The largest angle between the centre and a corner as the listener sees
  // them, 0 to 180 degrees; 180 inside.
  double spreadDegrees = 0.0;
};

// headRelative: the buffer's position is already in the listener's frame.
ZoomFxView ViewZoomFxBox(const ZoomFxBox& box, const DsVector& position, const DS3DLISTENER& listener,
                         bool headRelative);

}  // namespace tavrik::platform
