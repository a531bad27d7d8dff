// The 3D vector arithmetic of the spatial paths, in doubles. The listener
// space is left-handed: x right, y up, z ahead.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "device_records/device_types.h"

namespace tavrik::platform {

struct Vec3 {
  double x, y, z;
};
inline Vec3 ToVec3(const DsVector& v) { return {v.x, v.y, v.z}; }
inline Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Scale(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Length(Vec3 a) { return std::sqrt(Dot(a, a)); }

// An orthonormal frame (right = up × front) from a front and a top, the top
// made perpendicular to the front; the listener space's own axes when either
// is zero, parallel to the other or not a number.
struct Frame3 {
  Vec3 right{1, 0, 0}, up{0, 1, 0}, front{0, 0, 1};

  Vec3 ToFrame(Vec3 v) const { return {Dot(v, right), Dot(v, up), Dot(v, front)}; }
  Vec3 FromFrame(Vec3 v) const { return Add(Add(Scale(right, v.x), Scale(up, v.y)), Scale(front, v.z)); }
};
inline Frame3 MakeFrame(Vec3 front, Vec3 top) {
  const double frontLength = Length(front);
  if (!(frontLength > 0.0)) return {};
  front = Scale(front, 1.0 / frontLength);
  Vec3 up = Sub(top, Scale(front, Dot(top, front)));
  const double upLength = Length(up);
  if (!(upLength > 1e-12)) return {};
  up = Scale(up, 1.0 / upLength);
  return {Cross(up, front), up, front};
}

// The angle in degrees between a sound cone's axis and the direction from
// the source to the listener, given the source's place seen from the
// listener (both in one frame); none when the cone covers every direction
// or either direction is undefined.
inline std::optional<double> ConeAngleDegrees(Vec3 axis, Vec3 sourceFromListener, uint32_t insideConeAngle,
                                              uint32_t outsideConeAngle) {
  const double distance = Length(sourceFromListener);
  const double axisLength = Length(axis);
  if (!(distance > 0.0 && axisLength > 0.0 && (insideConeAngle < 360 || outsideConeAngle < 360))) return std::nullopt;
  const double cosine = -Dot(axis, sourceFromListener) / (axisLength * distance);
  return std::acos(std::clamp(cosine, -1.0, 1.0)) * (180.0 / M_PI);
}

}  // namespace tavrik::platform
