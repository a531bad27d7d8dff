#include "mixer/zoomfx_geometry.h"

#include <algorithm>
#include <cmath>

namespace tavrik::platform {
namespace {

struct Vec {
  double x, y, z;
};
Vec ToVec(const DsVector& v) { return {v.x, v.y, v.z}; }
Vec Add(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Scale(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(Vec a) { return std::sqrt(Dot(a, a)); }

// An orthonormal frame (right = up × front, left-handed) from a front and a
// top; the listener space's axes when either is unusable.
struct Frame {
  Vec right, up, front;
  Vec ToFrame(Vec v) const { return {Dot(v, right), Dot(v, up), Dot(v, front)}; }
  Vec FromFrame(Vec v) const { return Add(Add(Scale(right, v.x), Scale(up, v.y)), Scale(front, v.z)); }
};
Frame MakeFrame(Vec front, Vec top) {
  const Frame axes{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const double frontLength = Length(front);
  if (!(frontLength > 0.0)) return axes;
  front = Scale(front, 1.0 / frontLength);
  Vec up = Sub(top, Scale(front, Dot(top, front)));
  const double upLength = Length(up);
  if (!(upLength > 1e-12)) return axes;
  up = Scale(up, 1.0 / upLength);
  return {Cross(up, front), up, front};
}

}  // namespace

ZoomFxView ViewZoomFxBox(const ZoomFxBox& box, const DsVector& position, const DS3DLISTENER& listener,
                         bool headRelative) {
  const Frame boxFrame = MakeFrame(ToVec(box.front), ToVec(box.top));
  const Frame listenerFrame = headRelative ? Frame{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}
                                           : MakeFrame(ToVec(listener.vOrientFront), ToVec(listener.vOrientTop));
  const Vec origin = ToVec(position);
  const Vec ear = headRelative ? Vec{0, 0, 0} : ToVec(listener.vPosition);
  const double low[3] = {std::min(box.min.x, box.max.x), std::min(box.min.y, box.max.y),
                         std::min(box.min.z, box.max.z)};
  const double high[3] = {std::max(box.min.x, box.max.x), std::max(box.min.y, box.max.y),
                          std::max(box.min.z, box.max.z)};

  ZoomFxView view;
  // The listener in the box's frame, clamped into the box.
  const Vec seen = boxFrame.ToFrame(Sub(ear, origin));
  const double seenAxes[3] = {seen.x, seen.y, seen.z};
  double nearest[3];
  bool inside = true;
  for (int axis = 0; axis < 3; ++axis) {
    nearest[axis] = std::clamp(seenAxes[axis], low[axis], high[axis]);
    inside = inside && nearest[axis] == seenAxes[axis];
  }
  const Vec nearestWorld = Add(origin, boxFrame.FromFrame({nearest[0], nearest[1], nearest[2]}));
  view.nearestPoint = {static_cast<float>(nearestWorld.x), static_cast<float>(nearestWorld.y),
                       static_cast<float>(nearestWorld.z)};
  view.listenerInside = inside;

  auto local = [&](double x, double y, double z) {
    return listenerFrame.ToFrame(Sub(Add(origin, boxFrame.FromFrame({x, y, z})), ear));
  };
  const Vec centre = local(0.5 * (low[0] + high[0]), 0.5 * (low[1] + high[1]), 0.5 * (low[2] + high[2]));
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
  const Vec towardsCentre{view.centre[0], view.centre[1], view.centre[2]};
  double widest = 0.0;
  for (int corner = 0; corner < 8; ++corner) {
    const Vec c = local(corner & 1 ? high[0] : low[0], corner & 2 ? high[1] : low[1], corner & 4 ? high[2] : low[2]);
    const double length = Length(c);
    if (!(length > 0.0)) {
      widest = 180.0;  // a corner at the listener's ear
      continue;
    }
    const double cosine = std::clamp(Dot(c, towardsCentre) / length, -1.0, 1.0);
    widest = std::max(widest, std::acos(cosine) * (180.0 / M_PI));
  }
  view.spreadDegrees = widest;
  return view;
}

}  // namespace tavrik::platform
