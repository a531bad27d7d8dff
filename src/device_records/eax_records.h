// The EAX 1.0, 2.0 and 3.0 records our device takes on its property sets,
// field for field as those sets lay them out, with the defaults and ranges
// the public EAX documentation gives. Levels are hundredths of a decibel
// (millibels), times seconds, distances metres.
#pragma once

#include <cstdint>

#include "device_records/device_types.h"

namespace tavrik::platform {

struct EaxListener1 {
  uint32_t environment;
  float volume;  // wet level, 0..1
  float decayTimeSeconds;
  float damping;
};
static_assert(sizeof(EaxListener1) == 16);

struct EaxListener2 {
  int32_t room;
  int32_t roomHF;
  float roomRolloffFactor;
  float decayTime;
  float decayHFRatio;
  int32_t reflections;
  float reflectionsDelay;
  int32_t reverb;
  float reverbDelay;
  uint32_t environment;
  float environmentSize;
  float environmentDiffusion;
  float airAbsorptionHF;
  uint32_t flags;
};
static_assert(sizeof(EaxListener2) == 56);

struct EaxListener3 {
  uint32_t environment;
  float environmentSize;
  float environmentDiffusion;
  int32_t room;
  int32_t roomHF;
  int32_t roomLF;
  float decayTime;
  float decayHFRatio;
  float decayLFRatio;
  int32_t reflections;
  float reflectionsDelay;
  DsVector reflectionsPan;
  int32_t reverb;
  float reverbDelay;
  DsVector reverbPan;
  float echoTime;
  float echoDepth;
  float modulationTime;
  float modulationDepth;
  float airAbsorptionHF;  // millibels per metre
  float hfReference;
  float lfReference;
  float roomRolloffFactor;
  uint32_t flags;
};
static_assert(sizeof(EaxListener3) == 112);

// Listener flags.
inline constexpr uint32_t kEaxListenerDecayTimeScale = 0x01;
inline constexpr uint32_t kEaxListenerReflectionsScale = 0x02;
inline constexpr uint32_t kEaxListenerReflectionsDelayScale = 0x04;
inline constexpr uint32_t kEaxListenerReverbScale = 0x08;
inline constexpr uint32_t kEaxListenerReverbDelayScale = 0x10;
inline constexpr uint32_t kEaxListenerDecayHFLimit = 0x20;
inline constexpr uint32_t kEaxListenerEchoTimeScale = 0x40;
inline constexpr uint32_t kEaxListenerModulationTimeScale = 0x80;
inline constexpr uint32_t kEaxListenerFlagsMask = 0xFF;

struct EaxBuffer1 {
  float reverbMix;  // 0..1, or -1: follows the distance
};
static_assert(sizeof(EaxBuffer1) == 4);

struct EaxBuffer2 {
  int32_t direct;
  int32_t directHF;
  int32_t room;
  int32_t roomHF;
  float roomRolloffFactor;
  int32_t obstruction;
  float obstructionLFRatio;
  int32_t occlusion;
  float occlusionLFRatio;
  float occlusionRoomRatio;
  int32_t outsideVolumeHF;
  float airAbsorptionFactor;
  uint32_t flags;
};
static_assert(sizeof(EaxBuffer2) == 52);

struct EaxBuffer3 {
  int32_t direct;
  int32_t directHF;
  int32_t room;
  int32_t roomHF;
  int32_t obstruction;
  float obstructionLFRatio;
  int32_t occlusion;
  float occlusionLFRatio;
  float occlusionRoomRatio;
  float occlusionDirectRatio;
  int32_t exclusion;
  float exclusionLFRatio;
  int32_t outsideVolumeHF;
  float dopplerFactor;  // 0: the listener's
  float rolloffFactor;  // 0: the listener's
  float roomRolloffFactor;
  float airAbsorptionFactor;
  uint32_t flags;
};
static_assert(sizeof(EaxBuffer3) == 72);

// Buffer flags: with them set, the value is an offset to what distance, cone
// and air absorption make of that level.
inline constexpr uint32_t kEaxBufferDirectHFAuto = 0x1;
inline constexpr uint32_t kEaxBufferRoomAuto = 0x2;
inline constexpr uint32_t kEaxBufferRoomHFAuto = 0x4;
inline constexpr uint32_t kEaxBufferFlagsMask = 0x7;

inline constexpr uint32_t kEaxEnvironmentCount = 26;

}  // namespace tavrik::platform
