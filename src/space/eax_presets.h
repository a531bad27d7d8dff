// The room presets of the EAX listener: the 26 standard environments and a
// setting that turns the room effect off, each laid out as the listener set
// of EAX version 1, 2 or 3 takes it (16, 56 or 112 bytes).
#pragma once

#include <cstdint>
#include <span>

#include "device_records/device_types.h"
#include "device_records/eax_records.h"
#include "platform/sound_device.h"

namespace tavrik::space {

inline constexpr int kEaxPresetRoomOff = -1;
inline constexpr int kEaxPresetFirstEnvironment = 0;
inline constexpr int kEaxPresetLastEnvironment = 25;

// The listener records of the three versions, as the devices' property sets
// lay them out.
using platform::EaxListener1;
using platform::EaxListener2;
using platform::EaxListener3;

// The preset's record for version 1 to 3, as many bytes as that version's
// listener set carries; empty for any other version or a preset outside
// -1..25.
std::span<const uint8_t> EaxPresetBytes(int version, int preset);

// Writes the preset's record of that version on a listener property set;
// false for any other version or preset, or when the device refuses.
bool EaxApplyPreset(platform::PropertySet* listenerSet, int version, int preset);

}  // namespace tavrik::space
