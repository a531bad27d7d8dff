#include "space/eax_presets.h"

#include <array>

#include "mixer/eax_environments.h"
#include "space/property_sets.h"

namespace tavrik::space {
namespace {

constexpr int kPresetRows = 27;  // room off, then environments 0..25

// Version 1. The room-off row turns the room off with a wet volume of 0; its
// other fields hold values every EAX 1 device accepts (-1 in any of them
// would be refused as out of range, and the room would stay on).
constexpr std::array<EaxListener1, kPresetRows> kVersion1{{
    {0, 0.0f, 1.0f, 0.0f},  // room off
    {0, 0.5f, 1.493f, 0.5f},
    {1, 0.25f, 0.1f, 0.0f},
    {2, 0.417f, 0.4f, 0.666f},
    {3, 0.653f, 1.499f, 0.166f},
    {4, 0.208f, 0.478f, 0.0f},
    {5, 0.5f, 2.309f, 0.888f},
    {6, 0.403f, 4.279f, 0.5f},
    {7, 0.5f, 3.961f, 0.5f},
    {8, 0.5f, 2.886f, 1.304f},
    {9, 0.361f, 7.284f, 0.332f},
    {10, 0.5f, 10.0f, 0.3f},
    {11, 0.153f, 0.259f, 2.0f},
    {12, 0.361f, 1.493f, 0.0f},
    {13, 0.444f, 2.697f, 0.638f},
    {14, 0.25f, 1.752f, 0.776f},
    {15, 0.111f, 3.145f, 0.472f},
    {16, 0.111f, 2.767f, 0.224f},
    {17, 0.194f, 7.841f, 0.472f},
    {18, 1.0f, 1.499f, 0.5f},
    {19, 0.097f, 2.767f, 0.224f},
    {20, 0.208f, 1.652f, 1.5f},
    {21, 0.652f, 2.886f, 0.25f},
    {22, 1.0f, 1.499f, 0.0f},
    {23, 0.875f, 8.392f, 1.388f},
    {24, 0.139f, 17.234f, 0.666f},
    {25, 0.486f, 7.563f, 0.806f},
}};

// Versions 2 and 3 take the environments' values from the device's own
// table, so a preset and the environment a device selects always agree.
// The room-off row is the generic room with both room levels at the floor
// and a flat one-second decay; its version 3 form keeps the version 2 flags (bits above 0xFF are
// reserved, and a device refuses a record that sets them).
EaxListener3 Version3Row(int preset) {
  EaxListener3 v3 = platform::EaxEnvironment(preset < 0 ? 0u : static_cast<uint32_t>(preset));
  if (preset == kEaxPresetRoomOff) {
    v3.room = -10000;
    v3.roomHF = -10000;
    v3.decayTime = 1.0f;
    v3.decayHFRatio = 1.0f;
  }
  return v3;
}

EaxListener2 Version2Row(int preset) {
  const EaxListener3 v3 = Version3Row(preset);
  return {v3.room,        v3.roomHF,           v3.roomRolloffFactor, v3.decayTime,          v3.decayHFRatio,
          v3.reflections, v3.reflectionsDelay, v3.reverb,            v3.reverbDelay,        v3.environment,
          v3.environmentSize, v3.environmentDiffusion, v3.airAbsorptionHF, v3.flags};
}

template <typename Record>
std::array<Record, kPresetRows> BuildRows(Record (*row)(int)) {
  std::array<Record, kPresetRows> rows{};
  for (int r = 0; r < kPresetRows; ++r) rows[static_cast<size_t>(r)] = row(r - 1);
  return rows;
}

const std::array<EaxListener2, kPresetRows>& Version2Table() {
  static const std::array<EaxListener2, kPresetRows> rows = BuildRows(&Version2Row);
  return rows;
}

const std::array<EaxListener3, kPresetRows>& Version3Table() {
  static const std::array<EaxListener3, kPresetRows> rows = BuildRows(&Version3Row);
  return rows;
}

template <typename Record>
std::span<const uint8_t> RowBytes(const std::array<Record, kPresetRows>& table, int preset) {
  return {reinterpret_cast<const uint8_t*>(&table[static_cast<size_t>(preset + 1)]), sizeof(Record)};
}

}  // namespace

std::span<const uint8_t> EaxPresetBytes(int version, int preset) {
  if (preset < kEaxPresetRoomOff || preset > kEaxPresetLastEnvironment) return {};
  switch (version) {
    case 1: return RowBytes(kVersion1, preset);
    case 2: return RowBytes(Version2Table(), preset);
    case 3: return RowBytes(Version3Table(), preset);
    default: return {};
  }
}

bool EaxApplyPreset(platform::PropertySet* listenerSet, int version, int preset) {
  const std::span<const uint8_t> row = EaxPresetBytes(version, preset);
  if (row.empty()) return false;
  return EaxWrite(listenerSet, EaxKind::Listener, version, row.data());
}

}  // namespace tavrik::space
