// The public Vector3 and the engine's vector hold the same three floats (x,
// y, z in the listener's left-handed space); the exports convert here.
#pragma once

#include <tavrik/tavrik.h>

#include "engine/engine_control.h"

namespace tavrik::api {

inline engine::Vector3 ToEngine(const Vector3& v) { return {v.x, v.y, v.z}; }
inline Vector3 FromEngine(const engine::Vector3& v) { return {v.x, v.y, v.z}; }

}  // namespace tavrik::api
