/*
 * Builds, at compile time, a full version 3 listener record for each standard environment from a
 * compact table of only the fields that differ, and hands one out by number. Expand fills every
 * field a Row lacks with the same fixed value, Build runs it once for each index, and
 * EaxEnvironment reads the result. The table is constant-initialized static data, so a returned
 * reference stays valid for the whole program and can be used from other static initializers.
 */
#include "mixer/eax_environments.h"

#include <array>

namespace tavrik::platform {
namespace {

// The values that differ between environments, in this order: Room, RoomHF,
// DecayTime, DecayHFRatio, Reflections, ReflectionsDelay, Reverb,
// ReverbDelay, EnvironmentSize, EnvironmentDiffusion, Flags, EchoTime,
// EchoDepth, ModulationTime, ModulationDepth.
struct Row {
  // Row's members are declared in the order of the comment above. Each row's initializers are
  // taken in that same order, so a column moved here must move in every row.
  int32_t room, roomHF;
  float decayTime, decayHFRatio;
  int32_t reflections;
  float reflectionsDelay;
  int32_t reverb;
  float reverbDelay, size, diffusion;
  uint32_t flags;
  float echoTime, echoDepth, modulationTime, modulationDepth;
};

// A row's position is its environment number, because Build pairs kRows[e] with e. The array has
// exactly kEaxEnvironmentCount entries, and rows left unwritten would be zero-filled, so adding or
// removing a row means changing that count to match.
constexpr std::array<Row, kEaxEnvironmentCount> kRows{{
    {-1000, -100, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 7.5f, 1.0f, 0x3F, 0.25f, 0.0f, 0.25f, 0.0f},
    {-1000, -6000, 0.17f, 0.1f, -1204, 0.001f, 207, 0.002f, 1.4f, 1.0f, 0x3F, 0.25f, 0.0f, 0.25f, 0.0f},
    {-1000, -454, 0.4f, 0.83f, -1646, 0.002f, 53, 0.003f, 1.9f, 1.0f, 0x3F, 0.25f, 0.0f, 0.25f, 0.0f},
    {-1000, -1200, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 1.4f, 1.0f, 0x3F, 0.25f, 0.0f, 0.25f, 0.0f},
    {-1000, -6000, 0.5f, 0.1f, -1376, 0.003f, -1104, 0.004f, 2.5f, 1.0f, 0x3F, 0.25f, 0.0f, 0.25f, 0.0f},
    {-1000, -300, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 11.6f, 1.0f, 0x3F, 0.25f, 0.0f, 0.25f, 0.0f},
    {-1000, -476, 4.32f, 0.59f, -789, 0.02f, -289, 0.03f, 21.6f, 1.0f, 0x3F, 0.25f, 0.0f, 0.25f, 0.0f},
    {-1000, -500, 3.92f, 0.7f, -1230, 0.02f, -2, 0.029f, 19.6f, 1.0f, 0x3F, 0.25f, 0.0f, 0.25f, 0.0f},
    {-1000, 0, 2.91f, 1.3f, -602, 0.015f, -302, 0.022f, 14.6f, 1.0f, 0x1F, 0.25f, 0.0f, 0.25f, 0.0f},
    {-1000, -698, 7.24f, 0.33f, -1166, 0.02f, 16, 0.03f, 36.2f, 1.0f, 0x3F, 0.25f, 0.0f, 0.25f, 0.0f},
    {-1000, -1000, 10.05f, 0.23f, -602, 0.02f, 198, 0.03f, 50.3f, 1.0f, 0x3F, 0.25f, 0.0f, 0.25f, 0.0f},
    {-1000, -4000, 0.3f, 0.1f, -1831, 0.002f, -1630, 0.03f, 1.9f, 1.0f, 0x3F, 0.25f, 0.0f, 0.25f, 0.0f},
    {-1000, -300, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 1.8f, 1.0f, 0x3F, 0.25f, 0.0f, 0.25f, 0.0f},
    {-1000, -237, 2.7f, 0.79f, -1214, 0.013f, 395, 0.02f, 13.5f, 1.0f, 0x3F, 0.25f, 0.0f, 0.25f, 0.0f},
    {-1000, -270, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 7.5f, 0.3f, 0x3F, 0.125f, 0.95f, 0.25f, 0.0f},
    {-1000, -3300, 1.49f, 0.54f, -2560, 0.162f, -229, 0.088f, 38.0f, 0.3f, 0x3F, 0.125f, 1.0f, 0.25f, 0.0f},
    {-1000, -800, 1.49f, 0.67f, -2273, 0.007f, -1691, 0.011f, 7.5f, 0.5f, 0x3F, 0.25f, 0.0f, 0.25f, 0.0f},
    {-1000, -2500, 1.49f, 0.21f, -2780, 0.3f, -1434, 0.1f, 100.0f, 0.27f, 0x1F, 0.25f, 1.0f, 0.25f, 0.0f},
    {-1000, -1000, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 17.5f, 1.0f, 0x3F, 0.125f, 0.7f, 0.25f, 0.0f},
    {-1000, -2000, 1.49f, 0.5f, -2466, 0.179f, -1926, 0.1f, 42.5f, 0.21f, 0x3F, 0.25f, 1.0f, 0.25f, 0.0f},
    {-1000, 0, 1.65f, 1.5f, -1363, 0.008f, -1153, 0.012f, 8.3f, 1.0f, 0x1F, 0.25f, 0.0f, 0.25f, 0.0f},
    {-1000, -1000, 2.81f, 0.14f, 429, 0.014f, 1023, 0.021f, 1.7f, 0.8f, 0x3F, 0.25f, 0.0f, 0.25f, 0.0f},
    {-1000, -4000, 1.49f, 0.1f, -449, 0.007f, 1700, 0.011f, 1.8f, 1.0f, 0x3F, 0.25f, 0.0f, 1.18f, 0.348f},
    {-1000, 0, 8.39f, 1.39f, -115, 0.002f, 985, 0.03f, 1.9f, 0.5f, 0x1F, 0.25f, 0.0f, 0.25f, 1.0f},
    {-1000, -400, 17.23f, 0.56f, -1713, 0.02f, -613, 0.03f, 1.8f, 0.6f, 0x1F, 0.25f, 1.0f, 0.81f, 0.31f},
    {-1000, -151, 7.56f, 0.91f, -626, 0.02f, 774, 0.03f, 1.0f, 0.5f, 0x1F, 0.25f, 0.0f, 4.0f, 1.0f},
}};

// Fields that no Row carries take one value for every environment: no low-frequency room level, a
// low-frequency decay ratio of 1, centred pans, fixed air absorption and reference frequencies,
// and no room rolloff. The environment field is set to the index, so a record read back names its
// own preset.
constexpr EaxListener3 Expand(uint32_t environment, const Row& r) {
  EaxListener3 l{};
  l.environment = environment;
  l.environmentSize = r.size;
  l.environmentDiffusion = r.diffusion;
  l.room = r.room;
  l.roomHF = r.roomHF;
  l.roomLF = 0;
  l.decayTime = r.decayTime;
  l.decayHFRatio = r.decayHFRatio;
  l.decayLFRatio = 1.0f;
  l.reflections = r.reflections;
  l.reflectionsDelay = r.reflectionsDelay;
  l.reflectionsPan = {0.0f, 0.0f, 0.0f};
  l.reverb = r.reverb;
  l.reverbDelay = r.reverbDelay;
  l.reverbPan = {0.0f, 0.0f, 0.0f};
  l.echoTime = r.echoTime;
  l.echoDepth = r.echoDepth;
  l.modulationTime = r.modulationTime;
  l.modulationDepth = r.modulationDepth;
  l.airAbsorptionHF = -5.0f;
  l.hfReference = 5000.0f;
  l.lfReference = 250.0f;
  l.roomRolloffFactor = 0.0f;
  l.flags = r.flags;
  return l;
}

// The loop runs in a constexpr function, so the whole table is computed at compile time and no
// startup code fills it.
constexpr std::array<EaxListener3, kEaxEnvironmentCount> Build() {
  std::array<EaxListener3, kEaxEnvironmentCount> all{};
  for (uint32_t e = 0; e < kEaxEnvironmentCount; ++e) all[e] = Expand(e, kRows[e]);
  return all;
}

constexpr std::array<EaxListener3, kEaxEnvironmentCount> kEnvironments = Build();

}  // namespace

// An index at or beyond kEaxEnvironmentCount falls back to entry 0. For example, 40 gives entry
// 0's record, whose environment field is 0, not 40.
const EaxListener3& EaxEnvironment(uint32_t environment) {
  return kEnvironments[environment < kEaxEnvironmentCount ? environment : 0];
}

}  // namespace tavrik::platform
