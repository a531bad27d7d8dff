// The room presets: one row per preset and version, laid out as the
// version's listener set takes it, written whole to the listener set.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "space/eax_presets.h"
#include "space/property_sets.h"

namespace tavrik::space {
namespace {

// Copies one preset row into a record of the version's listener type. If the row's length differs
// from sizeof(Record), the size check fails and a zeroed record is returned, so the field checks
// that follow fail instead of reading past the row.
template <typename Record>
Record Row(int version, int preset) {
  const std::span<const uint8_t> bytes = EaxPresetBytes(version, preset);
  Record record{};
  EXPECT_EQ(bytes.size(), sizeof(Record));
  if (bytes.size() == sizeof(Record)) std::memcpy(&record, bytes.data(), sizeof(Record));
  return record;
}

// For versions 1 to 3 and presets -1 (room off) to 25, each row must be exactly as long as the
// listener property set of that version expects, so it can be written whole.
TEST(EaxPresets, EveryPresetHasOneRowPerVersionTheLengthOfItsListenerSet) {
  for (int version = 1; version <= 3; ++version) {
    for (int preset = -1; preset <= 25; ++preset) {
      SCOPED_TRACE(::testing::Message() << "version " << version << " preset " << preset);
      EXPECT_EQ(EaxPresetBytes(version, preset).size(), EaxPropertySet(EaxKind::Listener, version).dataBytes);
    }
  }
  // Each pair falls outside on one side: version 0, version 4, a negative version, preset -2,
  // preset 26 and the far value 1000. Each must give an empty span, not a short row.
  const struct {
    int version, preset;
  } outside[] = {{0, 0}, {4, 0}, {-1, 0}, {1, -2}, {2, 26}, {3, 1000}};
  for (const auto& c : outside) {
    EXPECT_TRUE(EaxPresetBytes(c.version, c.preset).empty()) << c.version << " " << c.preset;
  }
}

// Preset n holds n in environment in all three versions; room off (-1) is left out here and
// checked in its own test.
TEST(EaxPresets, EnvironmentFieldNamesThePresetInEveryVersion) {
  for (int preset = 0; preset <= 25; ++preset) {
    const uint32_t expected = static_cast<uint32_t>(preset);
    EXPECT_EQ(Row<EaxListener1>(1, preset).environment, expected);
    EXPECT_EQ(Row<EaxListener2>(2, preset).environment, expected);
    EXPECT_EQ(Row<EaxListener3>(3, preset).environment, expected);
  }
}

// These are exact float comparisons, so each stored value must round to the same float as the
// literal here, e.g. 0.486f for preset 25's volume.
TEST(EaxPresets, ChosenRowsHoldTheirEnvironmentsValues) {
  const EaxListener1 hangar = Row<EaxListener1>(1, 10);
  EXPECT_EQ(hangar.volume, 0.5f);
  EXPECT_EQ(hangar.decayTimeSeconds, 10.0f);
  EXPECT_EQ(hangar.damping, 0.3f);
  const EaxListener1 psychotic = Row<EaxListener1>(1, 25);
  EXPECT_EQ(psychotic.volume, 0.486f);
  EXPECT_EQ(psychotic.decayTimeSeconds, 7.563f);

  const EaxListener2 generic = Row<EaxListener2>(2, 0);
  EXPECT_EQ(generic.room, -1000);
  EXPECT_EQ(generic.roomHF, -100);
  EXPECT_EQ(generic.decayTime, 1.49f);
  EXPECT_EQ(generic.decayHFRatio, 0.83f);
  EXPECT_EQ(generic.reflections, -2602);
  EXPECT_EQ(generic.flags, 0x3Fu);
  const EaxListener2 arena = Row<EaxListener2>(2, 9);
  EXPECT_EQ(arena.roomHF, -698);
  EXPECT_EQ(arena.decayTime, 7.24f);
  EXPECT_EQ(arena.environmentSize, 36.2f);
  // Preset 17 differs from preset 0 in its flags, 0x1F against 0x3F, and its environmentSize sits
  // at the top of the 1 to 100 range checked below.
  EXPECT_EQ(Row<EaxListener2>(2, 17).flags, 0x1Fu);
  EXPECT_EQ(Row<EaxListener2>(2, 17).environmentSize, 100.0f);

  // Echo and modulation fields exist only from version 3 on; presets 22 to 24 and 14 check nonzero
  // depths, and preset 2 checks zero depths with both times at 0.25.
  const EaxListener3 drugged = Row<EaxListener3>(3, 23);
  EXPECT_EQ(drugged.modulationDepth, 1.0f);
  EXPECT_EQ(drugged.modulationTime, 0.25f);
  const EaxListener3 dizzy = Row<EaxListener3>(3, 24);
  EXPECT_EQ(dizzy.echoDepth, 1.0f);
  EXPECT_EQ(dizzy.modulationTime, 0.81f);
  EXPECT_EQ(dizzy.modulationDepth, 0.31f);
  const EaxListener3 underwater = Row<EaxListener3>(3, 22);
  EXPECT_EQ(underwater.modulationTime, 1.18f);
  EXPECT_EQ(underwater.modulationDepth, 0.348f);
  const EaxListener3 hallway = Row<EaxListener3>(3, 14);
  EXPECT_EQ(hallway.echoTime, 0.125f);
  EXPECT_EQ(hallway.echoDepth, 0.95f);
  const EaxListener3 room = Row<EaxListener3>(3, 2);
  EXPECT_EQ(room.echoTime, 0.25f);
  EXPECT_EQ(room.echoDepth, 0.0f);
  EXPECT_EQ(room.modulationTime, 0.25f);
  EXPECT_EQ(room.modulationDepth, 0.0f);
}

// Version 3 rows carry their version 2 row, with flat low frequencies,
// centred pans and the standard reference frequencies.
TEST(EaxPresets, Version3RowsCarryTheirVersion2Row) {
  for (int preset = -1; preset <= 25; ++preset) {
    SCOPED_TRACE(::testing::Message() << "preset " << preset);
    // Both rows are read for the same preset, room off included, so every version 3 field that has
    // a version 2 counterpart must match it exactly.
    const EaxListener2 v2 = Row<EaxListener2>(2, preset);
    const EaxListener3 v3 = Row<EaxListener3>(3, preset);
    EXPECT_EQ(v3.environment, v2.environment);
    EXPECT_EQ(v3.environmentSize, v2.environmentSize);
    EXPECT_EQ(v3.environmentDiffusion, v2.environmentDiffusion);
    EXPECT_EQ(v3.room, v2.room);
    EXPECT_EQ(v3.roomHF, v2.roomHF);
    EXPECT_EQ(v3.roomLF, 0);
    EXPECT_EQ(v3.decayTime, v2.decayTime);
    EXPECT_EQ(v3.decayHFRatio, v2.decayHFRatio);
    EXPECT_EQ(v3.decayLFRatio, 1.0f);
    EXPECT_EQ(v3.reflections, v2.reflections);
    EXPECT_EQ(v3.reflectionsDelay, v2.reflectionsDelay);
    EXPECT_EQ(v3.reverb, v2.reverb);
    EXPECT_EQ(v3.reverbDelay, v2.reverbDelay);
    EXPECT_EQ(v3.reflectionsPan.x, 0.0f);
    EXPECT_EQ(v3.reverbPan.z, 0.0f);
    EXPECT_EQ(v3.airAbsorptionHF, v2.airAbsorptionHF);
    EXPECT_EQ(v3.hfReference, 5000.0f);
    EXPECT_EQ(v3.lfReference, 250.0f);
    EXPECT_EQ(v3.roomRolloffFactor, v2.roomRolloffFactor);
    EXPECT_EQ(v3.flags, v2.flags);
  }
}

// Every version 2 and 3 row lies within the ranges the EAX property sets
// accept; a device refuses a record with any value outside them.
TEST(EaxPresets, Version2And3RowsLieWithinTheDevicesRanges) {
  // The bounds are inclusive: a value equal to either limit passes, e.g. decayTime 20.0 or
  // environmentSize 1.0.
  auto within = [](float v, float lo, float hi) { return v >= lo && v <= hi; };
  for (int preset = -1; preset <= 25; ++preset) {
    SCOPED_TRACE(::testing::Message() << "preset " << preset);
    // Only the version 3 row is read here. The previous test ties each shared field to the version
    // 2 row, so these ranges cover version 2 as well.
    const EaxListener3 r = Row<EaxListener3>(3, preset);
    EXPECT_LE(r.environment, 25u);
    EXPECT_TRUE(within(r.environmentSize, 1.0f, 100.0f));
    EXPECT_TRUE(within(r.environmentDiffusion, 0.0f, 1.0f));
    // The integer fields are compared directly, because within takes floats.
    EXPECT_TRUE(r.room >= -10000 && r.room <= 0);
    EXPECT_TRUE(r.roomHF >= -10000 && r.roomHF <= 0);
    EXPECT_TRUE(r.roomLF >= -10000 && r.roomLF <= 0);
    EXPECT_TRUE(within(r.decayTime, 0.1f, 20.0f));
    EXPECT_TRUE(within(r.decayHFRatio, 0.1f, 2.0f));
    EXPECT_TRUE(within(r.decayLFRatio, 0.1f, 2.0f));
    EXPECT_TRUE(r.reflections >= -10000 && r.reflections <= 1000);
    EXPECT_TRUE(within(r.reflectionsDelay, 0.0f, 0.3f));
    EXPECT_TRUE(r.reverb >= -10000 && r.reverb <= 2000);
    EXPECT_TRUE(within(r.reverbDelay, 0.0f, 0.1f));
    EXPECT_TRUE(within(r.echoTime, 0.075f, 0.25f));
    EXPECT_TRUE(within(r.echoDepth, 0.0f, 1.0f));
    EXPECT_TRUE(within(r.modulationTime, 0.04f, 4.0f));
    EXPECT_TRUE(within(r.modulationDepth, 0.0f, 1.0f));
    EXPECT_TRUE(within(r.airAbsorptionHF, -100.0f, 0.0f));
    EXPECT_TRUE(within(r.hfReference, 1000.0f, 20000.0f));
    EXPECT_TRUE(within(r.lfReference, 20.0f, 1000.0f));
    EXPECT_TRUE(within(r.roomRolloffFactor, 0.0f, 10.0f));
    // Only the low eight flag bits may be set: 0x3F and 0x1F pass, and any bit from 0x100 up
    // fails.
    EXPECT_EQ(r.flags & ~0xFFu, 0u) << "reserved flag bits";
  }
}

// The room-off row silences the room in every version, with values a device
// accepts, so turning the room off cannot be refused.
TEST(EaxPresets, RoomOffSilencesTheRoomWithValuesEveryDeviceAccepts) {
  // Version 1 has no room field, so room off means a zero volume. Decay time and damping must
  // still lie in the accepted ranges of 0.1 to 100 and 0 to 1.
  const EaxListener1 v1 = Row<EaxListener1>(1, -1);
  EXPECT_EQ(v1.environment, 0u);
  EXPECT_EQ(v1.volume, 0.0f) << "no wet signal";
  EXPECT_GE(v1.decayTimeSeconds, 0.1f);
  EXPECT_LE(v1.decayTimeSeconds, 100.0f);
  EXPECT_GE(v1.damping, 0.0f);
  EXPECT_LE(v1.damping, 1.0f);

  const EaxListener2 v2 = Row<EaxListener2>(2, -1);
  // -10000 is the floor that the range test allows for room and roomHF, so versions 2 and 3
  // silence the room by setting both to it.
  EXPECT_EQ(v2.room, -10000);
  EXPECT_EQ(v2.roomHF, -10000);
  const EaxListener3 v3 = Row<EaxListener3>(3, -1);
  EXPECT_EQ(v3.room, -10000);
  EXPECT_EQ(v3.roomHF, -10000);
  EXPECT_EQ(v3.flags, 0x3Fu);
}

// A property set that keeps what is written to it, or refuses.
class RecordingPropertySet final : public platform::PropertySet {
 public:
  // Get and QuerySupport refuse every call; these tests read only what Set records.
  platform::DeviceResult Get(const platform::Guid&, uint32_t, void*, uint32_t, void*, uint32_t,
                             uint32_t*) override {
    return platform::kDsErrGeneric;
  }
  platform::DeviceResult Set(const platform::Guid& set, uint32_t id, void*, uint32_t, const void* data,
                             uint32_t dataBytes) override {
    // When refuse is set the call fails before anything is recorded, so written keeps whatever it
    // held before.
    if (refuse) return platform::kDsErrGeneric;
    lastSet = set;
    lastId = id;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // written is replaced on each call, so after several writes it holds only the last record's
    // bytes.
    written.assign(bytes, bytes + dataBytes);
    return platform::kDsOk;
  }
  platform::DeviceResult QuerySupport(const platform::Guid&, uint32_t, uint32_t*) override {
    return platform::kDsErrGeneric;
  }
  bool refuse = false;
  platform::Guid lastSet = platform::kGuidNull;
  uint32_t lastId = 0;
  std::vector<uint8_t> written;
};

// Covers both ends of the preset range, room off and one preset in between, for each version. The
// write must go to that version's listener set and property id, with exactly the bytes
// EaxPresetBytes returns.
TEST(EaxPresets, ApplyWritesTheWholeRowToTheVersionsListenerSet) {
  for (int version = 1; version <= 3; ++version) {
    for (int preset : {-1, 0, 13, 25}) {
      SCOPED_TRACE(::testing::Message() << "version " << version << " preset " << preset);
      RecordingPropertySet set;
      // ASSERT ends the whole test on a failed apply, since the checks after it would only read an
      // empty recording.
      ASSERT_TRUE(EaxApplyPreset(&set, version, preset));
      const PropertySetId& id = EaxPropertySet(EaxKind::Listener, version);
      EXPECT_TRUE(set.lastSet == id.set);
      EXPECT_EQ(set.lastId, id.propertyId);
      const std::span<const uint8_t> row = EaxPresetBytes(version, preset);
      EXPECT_EQ(set.written, std::vector<uint8_t>(row.begin(), row.end()));
    }
  }
}

TEST(EaxPresets, ApplyFailsForOtherVersionsPresetsAndRefusals) {
  RecordingPropertySet set;
  EXPECT_FALSE(EaxApplyPreset(&set, 0, 0));
  EXPECT_FALSE(EaxApplyPreset(&set, 4, 0));
  EXPECT_FALSE(EaxApplyPreset(&set, 2, -2));
  EXPECT_FALSE(EaxApplyPreset(&set, 2, 26));
  // None of the four out-of-range calls reached Set, so nothing was recorded.
  EXPECT_TRUE(set.written.empty());
  EXPECT_FALSE(EaxApplyPreset(nullptr, 2, 0));
  // The refusing case comes last, so every earlier call met a set that would have accepted the
  // write.
  set.refuse = true;
  EXPECT_FALSE(EaxApplyPreset(&set, 2, 0));
}

}  // namespace
}  // namespace tavrik::space
