#include "mixer/voice_eax_path.h"

#include <algorithm>
#include <cmath>

#include "dsp/vector_kernels.h"
#include "mixer/geometry_3d.h"
#include "mixer/spatializer.h"
#include "mixer/voice_renderer.h"

namespace tavrik::platform {
namespace {

struct Placement {
  double distance = 0.0;  // application units
  std::optional<double> coneAngleDegrees;
};

// Distance from the listener and the angle between the source's cone axis
// and the direction from the source to the listener. Neither depends on the
// listener's orientation.
Placement PlacementOf(const DS3DBUFFER& buffer, const DS3DLISTENER& listener) {
  Placement p;
  if (buffer.dwMode == DS3DMODE_DISABLE) return p;
  Vec3 sourceFromListener = ToVec3(buffer.vPosition);
  if (buffer.dwMode != DS3DMODE_HEADRELATIVE) sourceFromListener = Sub(sourceFromListener, ToVec3(listener.vPosition));
  p.distance = Length(sourceFromListener);
  p.coneAngleDegrees = ConeAngleDegrees(ToVec3(buffer.vConeOrientation), sourceFromListener,
                                        buffer.dwInsideConeAngle, buffer.dwOutsideConeAngle);
  return p;
}

}  // namespace

EaxVoiceTargets ComputeEaxVoiceTargets(const EaxBuffer3& v, const EaxListener3& room, const DS3DBUFFER& buffer,
                                       const DS3DLISTENER& listener, float bufferGain) {
  const Placement place = PlacementOf(buffer, listener);
  const double held = std::min(place.distance, static_cast<double>(buffer.flMaxDistance));
  const double beyondMinMetres = std::max(0.0, held - buffer.flMinDistance) * listener.flDistanceFactor;

  // Obstruction takes the direct path, exclusion the room path, occlusion
  // both in their ratios; each takes its full level at high frequencies and
  // its LF ratio of it below.
  const double obstruction = v.obstruction;
  const double occlusionDirect = static_cast<double>(v.occlusion) * v.occlusionDirectRatio;
  const double occlusionRoom = static_cast<double>(v.occlusion) * v.occlusionRoomRatio;
  const double exclusion = v.exclusion;

  double directMb = v.direct + obstruction * v.obstructionLFRatio + occlusionDirect * v.occlusionLFRatio;
  double directHfMb = v.directHF + obstruction * (1.0 - v.obstructionLFRatio) +
                      occlusionDirect * (1.0 - v.occlusionLFRatio);
  double roomMb = v.room + occlusionRoom * v.occlusionLFRatio + exclusion * v.exclusionLFRatio;
  double roomHfMb = v.roomHF + occlusionRoom * (1.0 - v.occlusionLFRatio) + exclusion * (1.0 - v.exclusionLFRatio);

  const double airMb = double{room.airAbsorptionHF} * v.airAbsorptionFactor * beyondMinMetres;
  if (v.flags & kEaxBufferDirectHFAuto) {
    directHfMb += airMb;
    if (place.coneAngleDegrees) {
      directHfMb += ConeAttenuationHundredthsDb(static_cast<float>(*place.coneAngleDegrees), buffer.dwInsideConeAngle,
                                                buffer.dwOutsideConeAngle, v.outsideVolumeHF);
    }
  }
  if (v.flags & kEaxBufferRoomAuto) {
    // The room level falls with distance by the listener's and the voice's
    // room rolloff, as the direct path does by the rolloff factor.
    const double rolloff = double{room.roomRolloffFactor} + v.roomRolloffFactor;
    if (rolloff > 0.0 && held > buffer.flMinDistance && buffer.flMinDistance > 0.0f)
      roomMb += 2000.0 * rolloff * std::log10(buffer.flMinDistance / held);
  }
  if (v.flags & kEaxBufferRoomHFAuto) roomHfMb += airMb;

  EaxVoiceTargets t;
  t.directGain = AmplitudeOfMillibels(static_cast<float>(std::max(directMb, -10000.0)));
  t.directHF = HighShelfGain(AmplitudeOfMillibels(static_cast<float>(std::clamp(directHfMb, -10000.0, 0.0))));
  t.sendGain = bufferGain * AmplitudeOfMillibels(static_cast<float>(std::max(roomMb, -10000.0)));
  t.sendHF = HighShelfGain(AmplitudeOfMillibels(static_cast<float>(std::clamp(roomHfMb, -10000.0, 0.0))));
  return t;
}

float RetargetEaxVoice(VoiceEaxMix* mix, const EaxVoiceTargets& targets, float left, float right,
                       uint32_t rampFrames) {
  const float directLow = 1.0f - targets.directHF;
  RetargetRamp(&mix->lowRamp, left * directLow, right * directLow, rampFrames);
  RetargetRamp(&mix->sendRamp, targets.sendGain * targets.sendHF, targets.sendGain * (1.0f - targets.sendHF),
               rampFrames);
  return targets.directHF;
}

void ResampleMono(const float* source, uint32_t startFraction, uint64_t stepFixed, uint32_t frameCount, float* out) {
  Kernels().resampleMono(source, startFraction, stepFixed, frameCount, out);
}

}  // namespace tavrik::platform
