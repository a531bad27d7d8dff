/*
 * Works out how an oriented box looks from the listener. The listener's position is taken into the
 * box's frame and clamped per axis to find the nearest point and whether the listener is inside.
 * The box's centre and eight corners are then taken into the listener's frame to give a unit
 * direction and the widest corner angle.
 */
#include "mixer/zoomfx_geometry.h"

#include <algorithm>
#include <cmath>

#include "mixer/geometry_3d.h"

namespace tavrik::platform {
ZoomFxView ViewZoomFxBox(const ZoomFxBox& box, const DsVector& position, const DS3DLISTENER& listener,
                         bool headRelative) {
  const Frame3 boxFrame = MakeFrame(ToVec3(box.front), ToVec3(box.top));
  const Frame3 listenerFrame =
      headRelative ? Frame3{} : MakeFrame(ToVec3(listener.vOrientFront), ToVec3(listener.vOrientTop));
  const Vec3 origin = ToVec3(position);
  const Vec3 ear = headRelative ? Vec3{0, 0, 0} : ToVec3(listener.vPosition);
  // Sorting each axis lets min and max be given in either order; the clamp below needs low <=
  // high.
  const double low[3] = {std::min(box.min.x, box.max.x), std::min(box.min.y, box.max.y),
                         std::min(box.min.z, box.max.z)};
  const double high[3] = {std::max(box.min.x, box.max.x), std::max(box.min.y, box.max.y),
                          std::max(box.min.z, box.max.z)};

  ZoomFxView view;
  // The listener in the box's frame, clamped into the box.
  const Vec3 seen = boxFrame.ToFrame(Sub(ear, origin));
  const double seenAxes[3] = {seen.x, seen.y, seen.z};
  double nearest[3];
  bool inside = true;
  for (int axis = 0; axis < 3; ++axis) {
    nearest[axis] = std::clamp(seenAxes[axis], low[axis], high[axis]);
    // Inside only when no axis was clamped, which includes a listener lying exactly on a face.
    inside = inside && nearest[axis] == seenAxes[axis];
  }
  const Vec3 nearestWorld = Add(origin, boxFrame.FromFrame({nearest[0], nearest[1], nearest[2]}));
  view.nearestPoint = {static_cast<float>(nearestWorld.x), static_cast<float>(nearestWorld.y),
                       static_cast<float>(nearestWorld.z)};
  view.listenerInside = inside;

  auto local = [&](double x, double y, double z) {
    return listenerFrame.ToFrame(Sub(Add(origin, boxFrame.FromFrame({x, y, z})), ear));
  };
  const Vec3 centre = local(0.5 * (low[0] + high[0]), 0.5 * (low[1] + high[1]), 0.5 * (low[2] + high[2]));
  const double centreLength = Length(centre);
  if (centreLength > 0.0) {
    view.centre[0] = centre.x / centreLength;
    view.centre[1] = centre.y / centreLength;
    view.centre[2] = centre.z / centreLength;
  }
  if (inside) {
    view.spreadDegrees = 180.0;
    return view;
  }
  const Vec3 towardsCentre{view.centre[0], view.centre[1], view.centre[2]};
  double widest = 0.0;
  for (int corner = 0; corner < 8; ++corner) {
    // Bits 0, 1 and 2 of corner pick high or low on x, y and z: corner 5 (binary 101) is high x,
    // low y, high z.
    const Vec3 c = local(corner & 1 ? high[0] : low[0], corner & 2 ? high[1] : low[1], corner & 4 ? high[2] : low[2]);
    const double length = Length(c);
    if (!(length > 0.0)) {
      widest = 180.0;  // a corner at the listener's ear
      continue;
    }
    // The clamp keeps rounding from pushing the cosine past ±1, where acos would give NaN.
    const double cosine = std::clamp(Dot(c, towardsCentre) / length, -1.0, 1.0);
    widest = std::max(widest, std::acos(cosine) * (180.0 / M_PI));
  }
  view.spreadDegrees = widest;
  return view;
}

}  // namespace tavrik::platform
