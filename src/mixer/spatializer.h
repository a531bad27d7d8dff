// The 3D rendering of one voice: from its DS3DBUFFER and the listener to a
// gain per output channel and a pitch ratio. Pure functions, called by the
// render thread on copies of the parameters.
//
// The listener space is left-handed: x to the right, y up, z forward.
// Distances are in the application's units; DistanceFactor (metres per unit)
// only matters for the speed of sound in the Doppler shift.
#pragma once

#include "device_records/device_types.h"

namespace tavrik::platform {

inline constexpr double kSpeedOfSoundMetresPerSecond = 343.3;

// Linear gain of a level in hundredths of a decibel; -10000 and below is
// silence (exactly 0), as a volume of -10000 means.
float GainFromHundredthsDb(int32_t hundredthsDb);

// Distance attenuation: 1 inside minDistance, Rolloff × 20·log10(d / MinDist)
// decibels down beyond it, held at its maxDistance value farther out, or 0
// there when muteAtMaxDistance.
float DistanceGain(float distance, float minDistance, float maxDistance, float rolloffFactor,
                   bool muteAtMaxDistance);

// Cone attenuation in hundredths of a decibel for a listener seen at
// angleDegrees off the cone's axis: 0 inside half the inside angle, the
// outside volume beyond half the outside angle, linear in decibels between.
float ConeAttenuationHundredthsDb(float angleDegrees, uint32_t insideConeAngle, uint32_t outsideConeAngle,
                                  int32_t coneOutsideVolume);

// Equal-power placement: lateral is -1 (hard left) to 1 (hard right), the
// sine of the source's azimuth; left² + right² = 1.
void EqualPowerPan(float lateral, float* leftGain, float* rightGain);

// Ratio of heard to emitted frequency. Velocities are in units per second and
// their projections onto the line from source to listener count; speeds
// towards each other raise the pitch.
double DopplerRatio(const DsVector& sourcePosition, const DsVector& sourceVelocity,
                    const DsVector& listenerPosition, const DsVector& listenerVelocity,
                    float distanceFactor, float dopplerFactor);

struct SpatialGains {
  float left = 1.0f;
  float right = 1.0f;
  double pitchRatio = 1.0;
  float gain = 1.0f;        // distance and cone alone, before the pan
  DsVector local{0, 0, 0};  // the source in the listener's frame
};

// Gains (excluding the buffer's own volume) and Doppler ratio of a 3D voice.
SpatialGains Spatialize(const DS3DBUFFER& buffer, const DS3DLISTENER& listener, bool muteAtMaxDistance);

}  // namespace tavrik::platform
