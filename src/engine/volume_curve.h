// The volume curve: percentages (0..100; entries up to 255 exist and are full
// volume) to device volumes in hundredths of a decibel, and back.
#pragma once

#include <cstdint>

namespace tavrik::engine {

inline constexpr int32_t kVolumeCurveEntries = 256;

// Builds the table once; later calls do nothing. Safe from any thread.
void BuildVolumeCurve();

// The device volume of a percentage; values outside 0..255 are clamped into
// the table, never read outside it.
int32_t VolumeToDevice(int32_t percent);

// The percentage of a device volume; every curve entry maps back to its own
// index, and -10000 reads as 0.
int32_t DeviceToVolume(int32_t hundredthsDb);

}  // namespace tavrik::engine
