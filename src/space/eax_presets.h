// The room presets of the EAX listener: the 26 standard environments and a
// setting that turns the room effect off, each laid out as the listener set
// of EAX version 1, 2 or 3 takes it (16, 56 or 112 bytes).
#pragma once

#include <cstdint>
#include <span>

#include "platform/device_types.h"
#include "platform/sound_device.h"

namespace tavrik::space {

inline constexpr int kEaxPresetRoomOff = -1;
inline constexpr int kEaxPresetFirstEnvironment = 0;
inline constexpr int kEaxPresetLastEnvironment = 25;

// The listener structures of the three versions, field for field as the
// devices' property sets define them.
struct EaxListener1 {
  uint32_t environment;
  float volume;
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
  platform::DsVector reflectionsPan;
  int32_t reverb;
  float reverbDelay;
  platform::DsVector reverbPan;
  float echoTime;
  float echoDepth;
  float modulationTime;
  float modulationDepth;
  float airAbsorptionHF;
  float hfReference;
  float lfReference;
  float roomRolloffFactor;
  uint32_t flags;
};
static_assert(sizeof(EaxListener3) == 112);

// The preset's record for version 1 to 3, as many bytes as that version's
// listener set carries; empty for any other version or a preset outside
// -1..25.
std::span<const uint8_t> EaxPresetBytes(int version, int preset);

// Writes the preset's record of that version on a listener property set;
// false for any other version or preset, or when the device refuses.
bool EaxApplyPreset(platform::PropertySet* listenerSet, int version, int preset);

}  // namespace tavrik::space
