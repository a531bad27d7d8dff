#include "space/eax_presets.h"

#include <array>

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

// Version 2, in field order: Room, RoomHF, RoomRolloffFactor, DecayTime,
// DecayHFRatio, Reflections, ReflectionsDelay, Reverb, ReverbDelay,
// Environment, EnvironmentSize, EnvironmentDiffusion, AirAbsorptionHF, Flags.
constexpr std::array<EaxListener2, kPresetRows> kVersion2{{
    {-10000, -10000, 0.0f, 1.0f, 1.0f, -2602, 0.007f, 200, 0.011f, 0u, 7.5f, 1.0f, -5.0f, 0x3Fu},  // room off
    {-1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 0u, 7.5f, 1.0f, -5.0f, 0x3Fu},
    {-1000, -6000, 0.0f, 0.17f, 0.1f, -1204, 0.001f, 207, 0.002f, 1u, 1.4f, 1.0f, -5.0f, 0x3Fu},
    {-1000, -454, 0.0f, 0.4f, 0.83f, -1646, 0.002f, 53, 0.003f, 2u, 1.9f, 1.0f, -5.0f, 0x3Fu},
    {-1000, -1200, 0.0f, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 3u, 1.4f, 1.0f, -5.0f, 0x3Fu},
    {-1000, -6000, 0.0f, 0.5f, 0.1f, -1376, 0.003f, -1104, 0.004f, 4u, 2.5f, 1.0f, -5.0f, 0x3Fu},
    {-1000, -300, 0.0f, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 5u, 11.6f, 1.0f, -5.0f, 0x3Fu},
    {-1000, -476, 0.0f, 4.32f, 0.59f, -789, 0.02f, -289, 0.03f, 6u, 21.6f, 1.0f, -5.0f, 0x3Fu},
    {-1000, -500, 0.0f, 3.92f, 0.7f, -1230, 0.02f, -2, 0.029f, 7u, 19.6f, 1.0f, -5.0f, 0x3Fu},
    {-1000, 0, 0.0f, 2.91f, 1.3f, -602, 0.015f, -302, 0.022f, 8u, 14.6f, 1.0f, -5.0f, 0x1Fu},
    {-1000, -698, 0.0f, 7.24f, 0.33f, -1166, 0.02f, 16, 0.03f, 9u, 36.2f, 1.0f, -5.0f, 0x3Fu},
    {-1000, -1000, 0.0f, 10.05f, 0.23f, -602, 0.02f, 198, 0.03f, 10u, 50.3f, 1.0f, -5.0f, 0x3Fu},
    {-1000, -4000, 0.0f, 0.3f, 0.1f, -1831, 0.002f, -1630, 0.03f, 11u, 1.9f, 1.0f, -5.0f, 0x3Fu},
    {-1000, -300, 0.0f, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 12u, 1.8f, 1.0f, -5.0f, 0x3Fu},
    {-1000, -237, 0.0f, 2.7f, 0.79f, -1214, 0.013f, 395, 0.02f, 13u, 13.5f, 1.0f, -5.0f, 0x3Fu},
    {-1000, -270, 0.0f, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 14u, 7.5f, 0.3f, -5.0f, 0x3Fu},
    {-1000, -3300, 0.0f, 1.49f, 0.54f, -2560, 0.162f, -229, 0.088f, 15u, 38.0f, 0.3f, -5.0f, 0x3Fu},
    {-1000, -800, 0.0f, 1.49f, 0.67f, -2273, 0.007f, -1691, 0.011f, 16u, 7.5f, 0.5f, -5.0f, 0x3Fu},
    {-1000, -2500, 0.0f, 1.49f, 0.21f, -2780, 0.3f, -1434, 0.1f, 17u, 100.0f, 0.27f, -5.0f, 0x1Fu},
    {-1000, -1000, 0.0f, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 18u, 17.5f, 1.0f, -5.0f, 0x3Fu},
    {-1000, -2000, 0.0f, 1.49f, 0.5f, -2466, 0.179f, -1926, 0.1f, 19u, 42.5f, 0.21f, -5.0f, 0x3Fu},
    {-1000, 0, 0.0f, 1.65f, 1.5f, -1363, 0.008f, -1153, 0.012f, 20u, 8.3f, 1.0f, -5.0f, 0x1Fu},
    {-1000, -1000, 0.0f, 2.81f, 0.14f, 429, 0.014f, 1023, 0.021f, 21u, 1.7f, 0.8f, -5.0f, 0x3Fu},
    {-1000, -4000, 0.0f, 1.49f, 0.1f, -449, 0.007f, 1700, 0.011f, 22u, 1.8f, 1.0f, -5.0f, 0x3Fu},
    {-1000, 0, 0.0f, 8.39f, 1.39f, -115, 0.002f, 985, 0.03f, 23u, 1.9f, 0.5f, -5.0f, 0x1Fu},
    {-1000, -400, 0.0f, 17.23f, 0.56f, -1713, 0.02f, -613, 0.03f, 24u, 1.8f, 0.6f, -5.0f, 0x1Fu},
    {-1000, -151, 0.0f, 7.56f, 0.91f, -626, 0.02f, 774, 0.03f, 25u, 1.0f, 0.5f, -5.0f, 0x1Fu},
}};

// Version 3 adds echo and modulation; the environments that use them.
struct EchoAndModulation {
  int preset;
  float echoTime, echoDepth, modulationTime, modulationDepth;
};
constexpr std::array<EchoAndModulation, 9> kEchoAndModulation{{
    {14, 0.125f, 0.95f, 0.25f, 0.0f},
    {15, 0.125f, 1.0f, 0.25f, 0.0f},
    {17, 0.25f, 1.0f, 0.25f, 0.0f},
    {18, 0.125f, 0.7f, 0.25f, 0.0f},
    {19, 0.25f, 1.0f, 0.25f, 0.0f},
    {22, 0.25f, 0.0f, 1.18f, 0.348f},
    {23, 0.25f, 0.0f, 0.25f, 1.0f},
    {24, 0.25f, 1.0f, 0.81f, 0.31f},
    {25, 0.25f, 0.0f, 4.0f, 1.0f},
}};

// A version 3 row carries the version 2 row of the same preset, with flat
// low frequencies, centred reflections and reverb, and the standard
// references. The room-off row keeps the version 2 flags: bits above 0xFF
// are reserved, and a device refuses a record that sets them.
constexpr EaxListener3 Version3Row(int preset) {
  const EaxListener2& v2 = kVersion2[static_cast<size_t>(preset + 1)];
  EaxListener3 v3{};
  v3.environment = v2.environment;
  v3.environmentSize = v2.environmentSize;
  v3.environmentDiffusion = v2.environmentDiffusion;
  v3.room = v2.room;
  v3.roomHF = v2.roomHF;
  v3.roomLF = 0;
  v3.decayTime = v2.decayTime;
  v3.decayHFRatio = v2.decayHFRatio;
  v3.decayLFRatio = 1.0f;
  v3.reflections = v2.reflections;
  v3.reflectionsDelay = v2.reflectionsDelay;
  v3.reflectionsPan = {0.0f, 0.0f, 0.0f};
  v3.reverb = v2.reverb;
  v3.reverbDelay = v2.reverbDelay;
  v3.reverbPan = {0.0f, 0.0f, 0.0f};
  v3.echoTime = 0.25f;
  v3.echoDepth = 0.0f;
  v3.modulationTime = 0.25f;
  v3.modulationDepth = 0.0f;
  for (const EchoAndModulation& e : kEchoAndModulation) {
    if (e.preset != preset) continue;
    v3.echoTime = e.echoTime;
    v3.echoDepth = e.echoDepth;
    v3.modulationTime = e.modulationTime;
    v3.modulationDepth = e.modulationDepth;
  }
  v3.airAbsorptionHF = v2.airAbsorptionHF;
  v3.hfReference = 5000.0f;
  v3.lfReference = 250.0f;
  v3.roomRolloffFactor = v2.roomRolloffFactor;
  v3.flags = v2.flags;
  return v3;
}

constexpr std::array<EaxListener3, kPresetRows> BuildVersion3() {
  std::array<EaxListener3, kPresetRows> rows{};
  for (int row = 0; row < kPresetRows; ++row) rows[static_cast<size_t>(row)] = Version3Row(row - 1);
  return rows;
}
constexpr std::array<EaxListener3, kPresetRows> kVersion3 = BuildVersion3();

template <typename Record>
std::span<const uint8_t> RowBytes(const std::array<Record, kPresetRows>& table, int preset) {
  return {reinterpret_cast<const uint8_t*>(&table[static_cast<size_t>(preset + 1)]), sizeof(Record)};
}

}  // namespace

std::span<const uint8_t> EaxPresetBytes(int version, int preset) {
  if (preset < kEaxPresetRoomOff || preset > kEaxPresetLastEnvironment) return {};
  switch (version) {
    case 1: return RowBytes(kVersion1, preset);
    case 2: return RowBytes(kVersion2, preset);
    case 3: return RowBytes(kVersion3, preset);
    default: return {};
  }
}

bool EaxApplyPreset(platform::PropertySet* listenerSet, int version, int preset) {
  const std::span<const uint8_t> row = EaxPresetBytes(version, preset);
  if (row.empty()) return false;
  return EaxWrite(listenerSet, EaxKind::Listener, version, row.data());
}

}  // namespace tavrik::space
