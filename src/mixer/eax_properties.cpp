/*
 * Validates EAX listener and buffer property writes in three record versions and keeps one version
 * 3 record as the stored values, along with a version 1 view. Version 2 setters lay their fields
 * over the current values and pass the result to the version 3 setter. That setter checks every
 * field before it stores anything. Version 1 setters check their own few fields and change only
 * what those fields map to. Every setter returns false and leaves the state unchanged when the
 * input is out of range. A listener write that changes only the environment size rescales the
 * fields whose scale flags are set.
 */
#include "mixer/eax_properties.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mixer/eax_environments.h"

namespace tavrik::platform {
namespace {

// NaN fails every comparison and so every range.
bool In(float value, float low, float high) { return value >= low && value <= high; }
// Both bounds are inclusive.
bool In(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }
// A pan vector needs only finite components. Its length is not limited.
bool In(const DsVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Each field has to lie in its own range, the environment has to index the preset table, and the
// flags may use only bits inside kEaxListenerFlagsMask.
bool Valid(const EaxListener3& l) {
  return l.environment < kEaxEnvironmentCount && In(l.environmentSize, 1.0f, 100.0f) &&
         In(l.environmentDiffusion, 0.0f, 1.0f) && In(l.room, -10000, 0) && In(l.roomHF, -10000, 0) &&
         In(l.roomLF, -10000, 0) && In(l.decayTime, 0.1f, 20.0f) && In(l.decayHFRatio, 0.1f, 2.0f) &&
         In(l.decayLFRatio, 0.1f, 2.0f) && In(l.reflections, -10000, 1000) && In(l.reflectionsDelay, 0.0f, 0.3f) &&
         In(l.reflectionsPan) && In(l.reverb, -10000, 2000) && In(l.reverbDelay, 0.0f, 0.1f) && In(l.reverbPan) &&
         In(l.echoTime, 0.075f, 0.25f) && In(l.echoDepth, 0.0f, 1.0f) && In(l.modulationTime, 0.04f, 4.0f) &&
         In(l.modulationDepth, 0.0f, 1.0f) && In(l.airAbsorptionHF, -100.0f, 0.0f) &&
         In(l.hfReference, 1000.0f, 20000.0f) && In(l.lfReference, 20.0f, 1000.0f) &&
         In(l.roomRolloffFactor, 0.0f, 10.0f) && (l.flags & ~kEaxListenerFlagsMask) == 0;
}

bool Valid(const EaxBuffer3& b) {
  return In(b.direct, -10000, 1000) && In(b.directHF, -10000, 0) && In(b.room, -10000, 1000) &&
         In(b.roomHF, -10000, 0) && In(b.obstruction, -10000, 0) && In(b.obstructionLFRatio, 0.0f, 1.0f) &&
         In(b.occlusion, -10000, 0) && In(b.occlusionLFRatio, 0.0f, 1.0f) && In(b.occlusionRoomRatio, 0.0f, 10.0f) &&
         In(b.occlusionDirectRatio, 0.0f, 10.0f) && In(b.exclusion, -10000, 0) &&
         In(b.exclusionLFRatio, 0.0f, 1.0f) && In(b.outsideVolumeHF, -10000, 0) && In(b.dopplerFactor, 0.0f, 10.0f) &&
         In(b.rolloffFactor, 0.0f, 10.0f) && In(b.roomRolloffFactor, 0.0f, 10.0f) &&
         In(b.airAbsorptionFactor, 0.0f, 10.0f) && (b.flags & ~kEaxBufferFlagsMask) == 0;
}

// Millibels of a linear amplitude in 0..1; silence is -10000.
int32_t MillibelsOfAmplitude(float amplitude) {
  // Zero or negative input gives silence. For example, 0.5 gives lround(2000 × log10 0.5) =
  // lround(-602.06) = -602. The clamp turns very small amplitudes into -10000 and anything above 1
  // into 0.
  if (amplitude <= 0.0f) return -10000;
  return std::clamp(static_cast<int32_t>(std::lround(2000.0 * std::log10(amplitude))), -10000, 0);
}

EaxListener1 Version1Of(const EaxListener3& v) {
  // This inverts MillibelsOfAmplitude: a room of -602 gives a volume of about 0.5. A room at or
  // below -10000 gives exactly 0 instead of 10^-5.
  const float volume = v.room <= -10000 ? 0.0f : static_cast<float>(std::pow(10.0, v.room / 2000.0));
  return {v.environment, volume, v.decayTime, v.decayHFRatio};
}

// A record that changes EnvironmentSize and nothing else is a change of size
// (what a caller who reads the room, sets a new size and writes it back
// means): the values whose scale flag is set follow it. Any other record,
// a preset's among them, is taken as given.
void ScaleWithSize(const EaxListener3& before, EaxListener3* after) {
  // Before and after are compared as raw bytes once the new size is put back to the old one. Any
  // other changed byte means the record is taken as written.
  if (after->environmentSize == before.environmentSize) return;
  EaxListener3 sameSize = *after;
  sameSize.environmentSize = before.environmentSize;
  if (std::memcmp(&sameSize, &before, sizeof(before)) != 0) return;
  // before.environmentSize came from a validated record, so it is at least 1 and the division is
  // safe. For example, going from 7.5 to 15 gives a scale of 2 and a levelStep of 602. A decay of
  // 1.49 becomes 2.98, and reflections of -2602 become -3204.
  const float scale = after->environmentSize / before.environmentSize;
  const int32_t levelStep = static_cast<int32_t>(std::lround(2000.0 * std::log10(scale)));
  const uint32_t flags = after->flags;
  // Each clamp uses the same range as Valid, so the scaled record stays valid without being
  // checked again.
  if (flags & kEaxListenerDecayTimeScale)
    after->decayTime = std::clamp(before.decayTime * scale, 0.1f, 20.0f);
  if (flags & kEaxListenerReflectionsScale)
    after->reflections = std::clamp(before.reflections - levelStep, -10000, 1000);
  if (flags & kEaxListenerReflectionsDelayScale)
    after->reflectionsDelay = std::clamp(before.reflectionsDelay * scale, 0.0f, 0.3f);
  if (flags & kEaxListenerReverbScale)
    after->reverb = std::clamp(before.reverb - levelStep, -10000, 2000);
  if (flags & kEaxListenerReverbDelayScale)
    after->reverbDelay = std::clamp(before.reverbDelay * scale, 0.0f, 0.1f);
  if (flags & kEaxListenerEchoTimeScale)
    after->echoTime = std::clamp(before.echoTime * scale, 0.075f, 0.25f);
  if (flags & kEaxListenerModulationTimeScale)
    after->modulationTime = std::clamp(before.modulationTime * scale, 0.04f, 4.0f);
}

}  // namespace

// Starts as environment 0, with the version 1 view derived from it.
EaxListenerState::EaxListenerState() : values(EaxEnvironment(0)), version1(Version1Of(values)) {}

// A reverbMix of -1 in the version 1 view means automatic room. This matches the default's room of
// 0 with kEaxBufferRoomAuto set.
EaxBufferState::EaxBufferState() : values(DefaultEaxBuffer()), version1{-1.0f} {}

EaxBuffer3 DefaultEaxBuffer() {
  // Zero-initialized, so every level starts at 0 millibels. Only the ratios and flags below differ
  // from zero.
  EaxBuffer3 b{};
  b.obstructionLFRatio = 0.0f;
  b.occlusionLFRatio = 0.25f;
  b.occlusionRoomRatio = 1.5f;
  b.occlusionDirectRatio = 1.0f;
  b.exclusionLFRatio = 1.0f;
  b.airAbsorptionFactor = 1.0f;
  b.flags = kEaxBufferDirectHFAuto | kEaxBufferRoomAuto | kEaxBufferRoomHFAuto;
  return b;
}

// The decay may be up to 100 seconds here but is stored capped at 20, and damping is raised to at
// least 0.1, so the stored record falls inside Valid's ranges. The record itself is kept as given,
// so reading the version 1 view returns what was written. Starting from the preset drops any
// earlier version 2 or 3 edits.
bool SetEaxListener(EaxListenerState* state, const EaxListener1& record) {
  // Damping reaches 2.0 in the standard environments (a carpeted hallway).
  if (record.environment >= kEaxEnvironmentCount || !In(record.volume, 0.0f, 1.0f) ||
      !In(record.decayTimeSeconds, 0.1f, 100.0f) || !In(record.damping, 0.0f, 2.0f)) {
    return false;
  }
  // The environment gives the room; the volume is its wet level, the
  // damping how fast the highs die away against the rest.
  EaxListener3 v = EaxEnvironment(record.environment);
  v.room = MillibelsOfAmplitude(record.volume);
  v.decayTime = std::min(record.decayTimeSeconds, 20.0f);
  v.decayHFRatio = std::clamp(record.damping, 0.1f, 2.0f);
  state->values = v;
  state->version1 = record;
  return true;
}

bool SetEaxListener(EaxListenerState* state, const EaxListener2& r) {
  EaxListener3 v = state->values;
  // A preset is loaded only when the environment changes, so the fields version 2 lacks come from
  // the new preset. If the environment is the same, those fields keep their current values.
  if (r.environment != v.environment && r.environment < kEaxEnvironmentCount) v = EaxEnvironment(r.environment);
  v.environment = r.environment;
  v.environmentSize = r.environmentSize;
  v.environmentDiffusion = r.environmentDiffusion;
  v.room = r.room;
  v.roomHF = r.roomHF;
  v.decayTime = r.decayTime;
  v.decayHFRatio = r.decayHFRatio;
  v.reflections = r.reflections;
  v.reflectionsDelay = r.reflectionsDelay;
  v.reverb = r.reverb;
  v.reverbDelay = r.reverbDelay;
  v.airAbsorptionHF = r.airAbsorptionHF;
  v.roomRolloffFactor = r.roomRolloffFactor;
  v.flags = r.flags;
  // The version 3 setter validates the merged record and may rescale it for a size-only change.
  return SetEaxListener(state, v);
}

bool SetEaxListener(EaxListenerState* state, const EaxListener3& record) {
  if (!Valid(record)) return false;
  EaxListener3 v = record;
  ScaleWithSize(state->values, &v);
  state->values = v;
  state->version1 = Version1Of(v);
  return true;
}

EaxListener2 EaxListenerAsVersion2(const EaxListener3& v) {
  return {v.room,        v.roomHF,           v.roomRolloffFactor, v.decayTime,       v.decayHFRatio,
          v.reflections, v.reflectionsDelay, v.reverb,            v.reverbDelay,     v.environment,
          v.environmentSize, v.environmentDiffusion, v.airAbsorptionHF, v.flags};
}

bool SetEaxBuffer(EaxBufferState* state, const EaxBuffer1& record) {
  // Only exactly -1 selects automatic. Any other value outside 0..1 is rejected. For example, 0.25
  // stores a room of -1204 and clears the auto flag. Everything else in the buffer record is left
  // as it was.
  const bool automatic = record.reverbMix == -1.0f;
  if (!automatic && !In(record.reverbMix, 0.0f, 1.0f)) return false;
  EaxBuffer3& v = state->values;
  if (automatic) {
    v.room = 0;
    v.flags |= kEaxBufferRoomAuto;
  } else {
    v.room = MillibelsOfAmplitude(record.reverbMix);
    v.flags &= ~kEaxBufferRoomAuto;
  }
  state->version1 = record;
  return true;
}

// Fields that version 2 lacks, such as exclusion and the Doppler and rolloff factors, keep their
// current values.
bool SetEaxBuffer(EaxBufferState* state, const EaxBuffer2& r) {
  EaxBuffer3 v = state->values;
  v.direct = r.direct;
  v.directHF = r.directHF;
  v.room = r.room;
  v.roomHF = r.roomHF;
  v.roomRolloffFactor = r.roomRolloffFactor;
  v.obstruction = r.obstruction;
  v.obstructionLFRatio = r.obstructionLFRatio;
  v.occlusion = r.occlusion;
  v.occlusionLFRatio = r.occlusionLFRatio;
  v.occlusionRoomRatio = r.occlusionRoomRatio;
  v.outsideVolumeHF = r.outsideVolumeHF;
  v.airAbsorptionFactor = r.airAbsorptionFactor;
  v.flags = r.flags;
  return SetEaxBuffer(state, v);
}

bool SetEaxBuffer(EaxBufferState* state, const EaxBuffer3& record) {
  if (!Valid(record)) return false;
  state->values = record;
  // The mix reads as automatic only when the auto flag is set and room is 0. Otherwise it is
  // derived from room: -1204 gives about 0.25, and a positive room (up to 1000 is valid) is capped
  // at 1.
  const bool automatic = (record.flags & kEaxBufferRoomAuto) != 0 && record.room == 0;
  state->version1.reverbMix =
      automatic ? -1.0f : (record.room <= -10000 ? 0.0f : std::min(1.0f, static_cast<float>(std::pow(10.0, record.room / 2000.0))));
  return true;
}

EaxBuffer2 EaxBufferAsVersion2(const EaxBuffer3& v) {
  return {v.direct,    v.directHF,         v.room,      v.roomHF,           v.roomRolloffFactor,
          v.obstruction, v.obstructionLFRatio, v.occlusion, v.occlusionLFRatio, v.occlusionRoomRatio,
          v.outsideVolumeHF, v.airAbsorptionFactor, v.flags};
}

}  // namespace tavrik::platform
