#include "mixer/spatializer.h"

#include <algorithm>
#include <cmath>

#include "mixer/geometry_3d.h"

namespace tavrik::platform {
float GainFromHundredthsDb(int32_t hundredthsDb) {
  if (hundredthsDb <= DSBVOLUME_MIN) return 0.0f;
  if (hundredthsDb >= 0) return 1.0f;
  // 10^(v/2000) = 2^(v·log2(10)/2000)
  return std::exp2(static_cast<float>(hundredthsDb) * (3.3219280949f / 2000.0f));
}

float DistanceGain(float distance, float minDistance, float maxDistance, float rolloffFactor,
                   bool muteAtMaxDistance) {
  if (distance > maxDistance && muteAtMaxDistance) return 0.0f;
  float held = std::min(distance, maxDistance);
  if (held <= minDistance || rolloffFactor <= 0.0f) return 1.0f;
  // Rolloff × 20·log10(d / min) dB down is a gain of (min / d)^Rolloff.
  const float ratio = minDistance / held;
  return rolloffFactor == 1.0f ? ratio : std::pow(ratio, rolloffFactor);
}

float ConeAttenuationHundredthsDb(float angleDegrees, uint32_t insideConeAngle, uint32_t outsideConeAngle,
                                  int32_t coneOutsideVolume) {
  float insideHalf = 0.5f * static_cast<float>(std::min(insideConeAngle, outsideConeAngle));
  float outsideHalf = 0.5f * static_cast<float>(outsideConeAngle);
  if (angleDegrees <= insideHalf) return 0.0f;
  if (angleDegrees >= outsideHalf) return static_cast<float>(coneOutsideVolume);
  float share = (angleDegrees - insideHalf) / (outsideHalf - insideHalf);
  return share * static_cast<float>(coneOutsideVolume);
}

void EqualPowerPan(float lateral, float* leftGain, float* rightGain) {
  float clamped = std::clamp(lateral, -1.0f, 1.0f);
  const float angle = (clamped + 1.0f) * static_cast<float>(M_PI / 4.0);  // 0 hard left .. pi/2 hard right
  *leftGain = std::cos(angle);
  *rightGain = std::sin(angle);
}

double DopplerRatio(const DsVector& sourcePosition, const DsVector& sourceVelocity,
                    const DsVector& listenerPosition, const DsVector& listenerVelocity,
                    float distanceFactor, float dopplerFactor) {
  if (dopplerFactor <= 0.0f || distanceFactor <= 0.0f) return 1.0;
  Vec3 toListener = Sub(ToVec3(listenerPosition), ToVec3(sourcePosition));
  double distance = Length(toListener);
  if (distance <= 0.0) return 1.0;
  Vec3 direction = Scale(toListener, 1.0 / distance);
  double speedOfSound = kSpeedOfSoundMetresPerSecond / distanceFactor;  // units per second
  // Speed of the source towards the listener, and of the listener away from
  // the source (both along the same direction).
  double sourceSpeed = dopplerFactor * Dot(ToVec3(sourceVelocity), direction);
  double listenerSpeed = dopplerFactor * Dot(ToVec3(listenerVelocity), direction);
  // Nothing may reach or pass the speed of sound: the ratio would be infinite,
  // zero or negative. A source coming closer and a listener moving away are
  // held at 15/16 of it, and both moving the other way at the speed of sound,
  // so the shift stays within 1/32 and 32 whatever the velocities (a zero
  // ratio would hold the voice on one sample: a DC level).
  const double limit = speedOfSound * (15.0 / 16.0);
  sourceSpeed = std::clamp(sourceSpeed, -speedOfSound, limit);
  listenerSpeed = std::clamp(listenerSpeed, -speedOfSound, limit);
  return (speedOfSound - listenerSpeed) / (speedOfSound - sourceSpeed);
}

SpatialGains Spatialize(const DS3DBUFFER& buffer, const DS3DLISTENER& listener, bool muteAtMaxDistance) {
  SpatialGains gains;
  if (buffer.dwMode == DS3DMODE_DISABLE) return gains;  // centred, full gain, no Doppler

  // The source in the listener's frame.
  Vec3 local;
  Vec3 coneAxis;
  bool headRelative = buffer.dwMode == DS3DMODE_HEADRELATIVE;
  if (headRelative) {
    local = ToVec3(buffer.vPosition);
    coneAxis = ToVec3(buffer.vConeOrientation);
  } else {
    const Frame3 frame = MakeFrame(ToVec3(listener.vOrientFront), ToVec3(listener.vOrientTop));
    local = frame.ToFrame(Sub(ToVec3(buffer.vPosition), ToVec3(listener.vPosition)));
    coneAxis = frame.ToFrame(ToVec3(buffer.vConeOrientation));
  }
  double distance = Length(local);

  float gain = DistanceGain(static_cast<float>(distance), buffer.flMinDistance, buffer.flMaxDistance,
                            listener.flRolloffFactor, muteAtMaxDistance);

  if (const std::optional<double> coneAngle =
          ConeAngleDegrees(coneAxis, local, buffer.dwInsideConeAngle, buffer.dwOutsideConeAngle)) {
    float coneDb = ConeAttenuationHundredthsDb(static_cast<float>(*coneAngle), buffer.dwInsideConeAngle,
                                               buffer.dwOutsideConeAngle, buffer.lConeOutsideVolume);
    gain *= coneDb <= DSBVOLUME_MIN ? 0.0f : std::exp2(coneDb * (3.3219280949f / 2000.0f));
  }

  // Lateral share: sin(azimuth)·cos(elevation), so a source overhead or
  // straight ahead sits in the middle.
  gains.gain = gain;
  gains.local = {static_cast<float>(local.x), static_cast<float>(local.y), static_cast<float>(local.z)};
  float lateral = distance > 0.0 ? static_cast<float>(local.x / distance) : 0.0f;
  float left;
  float right;
  EqualPowerPan(lateral, &left, &right);
  gains.left = gain * left;
  gains.right = gain * right;

  if (headRelative) {
    // Position and velocity are relative to a listener that carries them along.
    DsVector origin{0, 0, 0};
    gains.pitchRatio = DopplerRatio(buffer.vPosition, buffer.vVelocity, origin, origin,
                                    listener.flDistanceFactor, listener.flDopplerFactor);
  } else {
    gains.pitchRatio = DopplerRatio(buffer.vPosition, buffer.vVelocity, listener.vPosition, listener.vVelocity,
                                    listener.flDistanceFactor, listener.flDopplerFactor);
  }
  return gains;
}

}  // namespace tavrik::platform
