/*
 * Predicates that decide which formats and 3D records the device accepts. Each one only reads its
 * argument and returns false at the first rule broken. Floats go through std::isfinite, so
 * infinities are rejected along with NaN, which no comparison would let through anyway.
 */
#include "platform/parameter_checks.h"

#include <cmath>

namespace tavrik::platform {
namespace {
// Ranges of the listener's factors. DistanceFactor is metres per unit; any
// positive finite value works.
constexpr float kMaxRolloffFactor = 10.0f;
constexpr float kMaxDopplerFactor = 10.0f;

// Inclusive at both ends: 0 and 10 pass, while NaN and infinities fail.
bool InRange(float value, float low, float high) { return std::isfinite(value) && value >= low && value <= high; }
}  // namespace

bool IsPcmFormat(const WAVEFORMATEX& format, uint32_t minRateHz, uint32_t maxRateHz) {
  if (format.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (format.nChannels != 1 && format.nChannels != 2) return false;
  if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) return false;
  if (format.nSamplesPerSec < minRateHz || format.nSamplesPerSec > maxRateHz) return false;
  // For example, 2 channels of 16 bits give blockAlign 4, so 44100 Hz needs nAvgBytesPerSec
  // 176400. Mono 8-bit gives blockAlign 1. At most 200000 × 4 = 800000, which fits in 32 bits.
  const uint32_t blockAlign = format.nChannels * format.wBitsPerSample / 8u;
  return format.nBlockAlign == blockAlign && format.nAvgBytesPerSec == format.nSamplesPerSec * blockAlign;
}

// Exactly one of the two values is allowed, with no other bits combined.
bool IsApplyFlag(uint32_t apply) { return apply == DS3D_IMMEDIATE || apply == DS3D_DEFERRED; }

bool IsFiniteVector(const DsVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool IsValid3DBuffer(const DS3DBUFFER& params) {
  return params.dwSize == sizeof(DS3DBUFFER) && IsFiniteVector(params.vPosition) &&
         IsFiniteVector(params.vVelocity) && IsFiniteVector(params.vConeOrientation) &&
         params.dwInsideConeAngle <= 360 && params.dwOutsideConeAngle <= 360 &&
         params.lConeOutsideVolume >= DSBVOLUME_MIN && params.lConeOutsideVolume <= DSBVOLUME_MAX &&
         std::isfinite(params.flMinDistance) && params.flMinDistance > 0.0f &&
         std::isfinite(params.flMaxDistance) && params.flMaxDistance > 0.0f && params.dwMode <= DS3DMODE_DISABLE;
}

bool IsValidListener(const DS3DLISTENER& params) {
  if (params.dwSize != sizeof(DS3DLISTENER)) return false;
  if (!IsFiniteVector(params.vPosition) || !IsFiniteVector(params.vVelocity) ||
      !IsFiniteVector(params.vOrientFront) || !IsFiniteVector(params.vOrientTop))
    return false;
  const DsVector& f = params.vOrientFront;
  const DsVector& t = params.vOrientTop;
  // The lengths are computed in double, so squaring components near the float maximum cannot
  // overflow.
  const double frontLength = std::sqrt(double{f.x} * f.x + double{f.y} * f.y + double{f.z} * f.z);
  const double topLength = std::sqrt(double{t.x} * t.x + double{t.y} * t.y + double{t.z} * t.z);
  // A zero front or top vector fails here.
  if (frontLength <= 0.0 || topLength <= 0.0) return false;
  const double cx = double{f.y} * t.z - double{f.z} * t.y;
  const double cy = double{f.z} * t.x - double{f.x} * t.z;
  const double cz = double{f.x} * t.y - double{f.y} * t.x;
  // The cross product's length is |f|·|t|·sin θ, so this test rejects parallel and opposite
  // vectors whatever their lengths. Front (0,0,1) with top (0,1,0) gives (-1,0,0), length 1, and
  // passes. With top (0,0,-2) it gives 0 and fails.
  if (std::sqrt(cx * cx + cy * cy + cz * cz) <= 1e-6 * frontLength * topLength) return false;  // parallel
  return std::isfinite(params.flDistanceFactor) && params.flDistanceFactor > 0.0f &&
         InRange(params.flRolloffFactor, 0.0f, kMaxRolloffFactor) &&
         InRange(params.flDopplerFactor, 0.0f, kMaxDopplerFactor);
}

}  // namespace tavrik::platform
