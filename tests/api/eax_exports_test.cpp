// The EAX exports on scriptable devices with EAX 1, 1+2, 1+2+3 and none: the
// EAX level and the codes of every version, the presets as the device
// receives them, the records' log lines, and records read back as the device
// holds them.
#include <gtest/gtest.h>
#include <tavrik/tavrik.h>

#include <cstring>
#include <functional>

#include "space/eax_presets.h"
#include "space_fixture.h"

namespace tavrik {
namespace {

using namespace tavrik::platform;
using testing::SpaceTest;

// Indexed by EAX version, with index 0 unused (a null set), so kListenerSets[level] is the set a
// device of that level stores into.
const Guid kListenerSets[4] = {kGuidNull, DSPROPSETID_EAX10_ListenerProperties,
                               DSPROPSETID_EAX20_ListenerProperties, DSPROPSETID_EAX30_ListenerProperties};
const Guid kBufferSets[4] = {kGuidNull, DSPROPSETID_EAX10_BufferProperties, DSPROPSETID_EAX20_BufferProperties,
                             DSPROPSETID_EAX30_BufferProperties};
// The bytes of each version's record, by version; the stored data and read-back prefixes are
// compared over these lengths.
constexpr size_t kListenerBytes[4] = {0, 16, 56, 112};
constexpr size_t kBufferBytes[4] = {0, 4, 52, 72};

// The entries in eax are indexed by version and mark what the device supports; level is the
// highest version it supports, 0 for none.
struct EaxDevice {
  const char* name;
  std::array<bool, 4> eax;
  int32_t level;
};
const EaxDevice kDevices[] = {
    {"no EAX", {false, false, false, false}, 0},
    {"EAX 1", {false, true, false, false}, 1},
    {"EAX 1 and 2", {false, true, true, false}, 2},
    {"EAX 1, 2 and 3", {false, true, true, true}, 3},
};

class EaxExports : public SpaceTest {
 protected:
  // Resets the library and engine and opens again, so each device starts with no state left from
  // the one before.
  void Reopen(const EaxDevice& device) {
    ResetLibraryAndEngine();
    OpenOn(Device(device.eax));
  }
  static EaxListenerProperties ListenerRecord() {
    EaxListenerProperties record;
    // A pattern of i × 7 + 1 (mod 256), so bytes that are copied can be told apart from zeroed or
    // untouched ones.
    for (size_t i = 0; i < sizeof record.Bytes; ++i) record.Bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return record;
  }
  static EaxChannelProperties ChannelRecord() {
    EaxChannelProperties record;
    // A pattern of 200 − i (mod 256), unlike the listener's, for the same reason.
    for (size_t i = 0; i < sizeof record.Bytes; ++i) record.Bytes[i] = static_cast<uint8_t>(200 - i);
    return record;
  }
  // The first count bytes, for comparison with what the device stores.
  static std::vector<uint8_t> Prefix(const void* bytes, size_t count) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    return {b, b + count};
  }
};

// Each device's EAX level, and what every export answers for versions 0 to 4
// on it: -17 without EAX, -4 outside the versions, -18 for a version the
// device lacks (version 0 of a voice included).
TEST_F(EaxExports, LevelAndCodesOfEveryVersionOnEachDevice) {
  struct Expected {
    int32_t listener[5];  // versions 0..4, set and get alike
    int32_t voice[5];
  };
  // Rows follow kDevices. A voice call at version 4 gives -4 even without EAX, whereas a listener
  // call without EAX gives -17 at every version.
  const Expected expected[] = {
      {{-17, -17, -17, -17, -17}, {-18, -18, -18, -18, -4}},
      {{-4, 1, -18, -18, -4}, {-18, 1, -18, -18, -4}},
      {{-4, 1, 1, -18, -4}, {-18, 1, 1, -18, -4}},
      {{-4, 1, 1, 1, -4}, {-18, 1, 1, 1, -4}},
  };
  for (size_t d = 0; d < std::size(kDevices); ++d) {
    const EaxDevice& device = kDevices[d];
    SCOPED_TRACE(device.name);
    Reopen(device);
    EXPECT_EQ(TAVRIK_GetEAXVersion(), device.level);
    const int32_t voice = Voice3D();
    for (int32_t version = 0; version <= 4; ++version) {
      SCOPED_TRACE(::testing::Message() << "version " << version);
      EaxListenerProperties listener = ListenerRecord();
      EaxChannelProperties channel = ChannelRecord();
      EXPECT_EQ(TAVRIK_Listener_EAX_SetProperties(version, &listener), expected[d].listener[version]);
      EXPECT_EQ(TAVRIK_Listener_EAX_GetProperties(version, &listener), expected[d].listener[version]);
      EXPECT_EQ(TAVRIK_Channel_EAX_SetProperties(voice, version, &channel), expected[d].voice[version]);
      EXPECT_EQ(TAVRIK_Channel_EAX_GetProperties(voice, version, &channel), expected[d].voice[version]);
    }
    // -1 and 25 are accepted as presets (see the preset test), so -2 and 26 sit just outside;
    // without EAX, -17 comes before the range check.
    EXPECT_EQ(TAVRIK_Listener_EAX_SetPreset(0), device.level == 0 ? -17 : 1);
    EXPECT_EQ(TAVRIK_Listener_EAX_SetPreset(-2), device.level == 0 ? -17 : -4);
    EXPECT_EQ(TAVRIK_Listener_EAX_SetPreset(26), device.level == 0 ? -17 : -4);
    // A null record at the device's own level gives -4; without EAX, -17 again comes first.
    EXPECT_EQ(TAVRIK_Listener_EAX_SetProperties(device.level == 0 ? 1 : device.level, nullptr),
              device.level == 0 ? -17 : -4);
    EXPECT_EQ(TAVRIK_Listener_EAX_GetProperties(device.level == 0 ? 1 : device.level, nullptr),
              device.level == 0 ? -17 : -4);
    // For a voice, a null record gives -4 on every device, so it is checked before the version.
    EXPECT_EQ(TAVRIK_Channel_EAX_SetProperties(voice, 1, nullptr), -4);
    EXPECT_EQ(TAVRIK_Channel_EAX_GetProperties(voice, 1, nullptr), -4);
    if (device.level > 0) {
      EaxChannelProperties channel = ChannelRecord();
      // A valid record for a handle that names no voice gets -12.
      EXPECT_EQ(TAVRIK_Channel_EAX_SetProperties(0x7F0F, 1, &channel), -12);
      EXPECT_EQ(TAVRIK_Channel_EAX_GetProperties(0x7F0F, 1, &channel), -12);
    }
  }
}

// The codes of a device that refuses, and of voices without a 3D property set.
TEST_F(EaxExports, RefusalsAndVoicesWithoutPropertySet) {
  ScriptedDeviceState& device = OpenOn(Device({false, true, true, true}));
  const int32_t twoD = Voice2D();
  EaxChannelProperties channel = ChannelRecord();
  // A 2D voice has no 3D property set: setting fails with -19 and reading with -20.
  EXPECT_EQ(TAVRIK_Channel_EAX_SetProperties(twoD, 2, &channel), -19);
  EXPECT_EQ(LastCall().back(), "\t\terror = TAVRIK_ERROR_SET_EAX_PARAM");
  EXPECT_EQ(TAVRIK_Channel_EAX_GetProperties(twoD, 2, &channel), -20);

  const int32_t voice = Voice3D();
  EaxListenerProperties listener = ListenerRecord();
  struct Case {
    ScriptedOp refused;
    std::function<int32_t()> call;
    int32_t expected;
  };
  // Each case refuses one device operation. SetPreset fails with -19 when sets are refused and
  // with -20 when gets are refused, so a preset both writes and reads.
  const Case cases[] = {
      {ScriptedOp::PropertySet, [&] { return TAVRIK_Listener_EAX_SetProperties(3, &listener); }, -19},
      {ScriptedOp::PropertySet, [&] { return TAVRIK_Listener_EAX_SetPreset(4); }, -19},
      {ScriptedOp::PropertySet, [&] { return TAVRIK_Channel_EAX_SetProperties(voice, 3, &channel); }, -19},
      {ScriptedOp::PropertyGet, [&] { return TAVRIK_Listener_EAX_GetProperties(3, &listener); }, -20},
      {ScriptedOp::PropertyGet, [&] { return TAVRIK_Listener_EAX_SetPreset(4); }, -20},
      {ScriptedOp::PropertyGet, [&] { return TAVRIK_Channel_EAX_GetProperties(voice, 3, &channel); }, -20},
  };
  for (const Case& c : cases) {
    {
      // The scripted device's state is changed under its own mutex, and each case's refusal list
      // replaces the last.
      std::lock_guard lock(device.mutex);
      device.spec.refused = {c.refused};
    }
    EXPECT_EQ(c.call(), c.expected);
  }
  // A refused read leaves the caller's record as it was.
  EaxChannelProperties untouched = ChannelRecord();
  EXPECT_EQ(TAVRIK_Channel_EAX_GetProperties(voice, 3, &untouched), -20);
  EXPECT_EQ(std::memcmp(untouched.Bytes, ChannelRecord().Bytes, sizeof untouched.Bytes), 0);
}

TEST_F(EaxExports, BeforeInitEveryListenerExportHasNoEaxAndEveryVoiceExportNoVersion) {
  // Devices are listed but none is opened, so the listener has no EAX and a voice export finds no
  // version.
  UseDevices({Device({false, true, true, true})});
  EaxListenerProperties listener = ListenerRecord();
  EaxChannelProperties channel = ChannelRecord();
  EXPECT_EQ(TAVRIK_Listener_EAX_SetPreset(0), -17);
  EXPECT_EQ(TAVRIK_Listener_EAX_SetProperties(2, &listener), -17);
  EXPECT_EQ(TAVRIK_Listener_EAX_GetProperties(2, &listener), -17);
  EXPECT_EQ(TAVRIK_Channel_EAX_GetProperties(0x101, 2, &channel), -18);
  EXPECT_EQ(TAVRIK_Channel_EAX_SetProperties(0x101, 2, &channel), -18);

  ResetLibrary();
  // Once the library is reset with no devices, the code is -1.
  UseDevices({}, false);
  EXPECT_EQ(TAVRIK_Listener_EAX_SetPreset(0), -1);
  EXPECT_EQ(TAVRIK_Channel_EAX_GetProperties(0x101, 2, &channel), -1);
  // The record's lines come before the device's absence is reported.
  EXPECT_EQ(TAVRIK_Listener_EAX_SetProperties(1, &listener), -1);
  const std::vector<std::string> lines = LastCall();
  // Six lines: the header, the four V1 fields and the error line.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1].rfind("\t\t[in]Properties->Environment       = ", 0), 0u);
  EXPECT_EQ(lines[5], "\t\terror = TAVRIK_ERROR_NO_SOUND");
}

// Every preset of every version reaches the listener set byte for byte, in
// the highest version the device supports, and reads back as that record.
TEST_F(EaxExports, PresetsReachTheDeviceByteForByteInItsHighestVersion) {
  for (const EaxDevice& device : kDevices) {
    if (device.level == 0) continue;
    SCOPED_TRACE(device.name);
    Reopen(device);
    const int32_t level = device.level;
    // This covers every preset from -1 through 25 at the device's highest version.
    for (int32_t preset = -1; preset <= 25; ++preset) {
      SCOPED_TRACE(::testing::Message() << "preset " << preset);
      ASSERT_EQ(TAVRIK_Listener_EAX_SetPreset(preset), 1);
      // A preset logs its header line only, with no result line.
      EXPECT_EQ(LastCall(), std::vector<std::string>{"TAVRIK_Listener_EAX_SetPreset(" + std::to_string(preset) + ")"});
      const std::vector<uint8_t> received = Stored(ListenerEffectBuffer(), kListenerSets[level]);
      const std::span<const uint8_t> row = space::EaxPresetBytes(level, preset);
      ASSERT_EQ(received.size(), kListenerBytes[level]);
      EXPECT_EQ(received, std::vector<uint8_t>(row.begin(), row.end()));
      // Only the highest version's set is written; the lower ones stay empty.
      for (int other = 1; other < level; ++other) EXPECT_TRUE(Stored(ListenerEffectBuffer(), kListenerSets[other]).empty());

      EaxListenerProperties back{};
      // Filled with 0xEE beforehand, so only the version's prefix is compared with what the device
      // holds.
      std::memset(back.Bytes, 0xEE, sizeof back.Bytes);
      ASSERT_EQ(TAVRIK_Listener_EAX_GetProperties(level, &back), 1);
      EXPECT_EQ(Prefix(back.Bytes, kListenerBytes[level]), received);
    }
  }
  // The rows as the device holds them, against the environments' values.
  Reopen(kDevices[2]);
  ASSERT_EQ(TAVRIK_Listener_EAX_SetPreset(0), 1);
  EaxListenerProperties generic{};
  // The 56 V2 bytes the device holds are copied into a record so that its fields can be read.
  std::memcpy(&generic, Stored(ListenerEffectBuffer(), kListenerSets[2]).data(), 56);
  EXPECT_EQ(generic.V2.Room, -1000);
  EXPECT_EQ(generic.V2.RoomHF, -100);
  EXPECT_EQ(generic.V2.DecayTime, 1.49f);
  EXPECT_EQ(generic.V2.Environment, 0u);
  // Preset -1 stores -10000 for Room and RoomHF.
  ASSERT_EQ(TAVRIK_Listener_EAX_SetPreset(-1), 1);
  EaxListenerProperties off{};
  std::memcpy(&off, Stored(ListenerEffectBuffer(), kListenerSets[2]).data(), 56);
  EXPECT_EQ(off.V2.Room, -10000);
  EXPECT_EQ(off.V2.RoomHF, -10000);

  Reopen(kDevices[1]);
  ASSERT_EQ(TAVRIK_Listener_EAX_SetPreset(11), 1);
  EaxListenerProperties carpeted{};
  std::memcpy(&carpeted, Stored(ListenerEffectBuffer(), kListenerSets[1]).data(), 16);
  EXPECT_EQ(carpeted.V1.Environment, 11u);
  EXPECT_EQ(carpeted.V1.Volume, 0.153f);
  EXPECT_EQ(carpeted.V1.DecayTime_sec, 0.259f);

  Reopen(kDevices[3]);
  ASSERT_EQ(TAVRIK_Listener_EAX_SetPreset(25), 1);
  EaxListenerProperties psychotic{};
  std::memcpy(&psychotic, Stored(ListenerEffectBuffer(), kListenerSets[3]).data(), 112);
  EXPECT_EQ(psychotic.V3.Environment, 25u);
  EXPECT_EQ(psychotic.V3.EnvironmentSize, 1.0f);
  EXPECT_EQ(psychotic.V3.DecayTime, 7.56f);
  EXPECT_EQ(psychotic.V3.ModulationTime, 4.0f);
  EXPECT_EQ(psychotic.V3.ModulationDepth, 1.0f);
  EXPECT_EQ(psychotic.V3.HFReference, 5000.0f);
  EXPECT_EQ(psychotic.V3.Flags, 0x1Fu);
}

TEST_F(EaxExports, ListenerRecordsPassWholeWithTheirVersionsLines) {
  OpenOn(Device({false, true, true, true}));
  EaxListenerProperties record{};
  record.V1 = {3, 0.5f, 1.25f, 0.75f};
  // V1's fields, in order, are Environment, Volume, DecayTime_sec and Damping; floats are logged
  // with six decimals.
  ASSERT_EQ(TAVRIK_Listener_EAX_SetProperties(1, &record), 1);
  const std::vector<std::string> v1 = {
      "TAVRIK_Listener_EAX_SetProperties(1, 0x",
      "\t\t[in]Properties->Environment       = 3",
      "\t\t[in]Properties->Volume            = 0.500000",
      "\t\t[in]Properties->DecayTime_sec     = 1.250000",
      "\t\t[in]Properties->Damping           = 0.750000",
  };
  std::vector<std::string> lines = LastCall();
  ASSERT_EQ(lines.size(), v1.size());
  // The header's address varies, so only its start is compared; the field lines must match
  // exactly.
  EXPECT_EQ(lines[0].rfind(v1[0], 0), 0u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), std::vector<std::string>(v1.begin() + 1, v1.end()));
  EXPECT_EQ(Stored(ListenerEffectBuffer(), kListenerSets[1]), Prefix(record.Bytes, 16));

  record = {};
  record.V2.Room = -500;
  record.V2.Flags = 0x3F;
  ASSERT_EQ(TAVRIK_Listener_EAX_SetProperties(2, &record), 1);
  lines = LastCall();
  // Fourteen V2 field lines follow the header, Room first and Flags last, with 0x3F logged as 63.
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[1], "\t\t[in]Properties->Room              = -500");
  EXPECT_EQ(lines[14], "\t\t[in]Properties->Flags             = 63");

  record = {};
  record.V3.ReverbPan = {0.25f, -1.0f, 0.5f};
  record.V3.LFReference = 250.0f;
  ASSERT_EQ(TAVRIK_Listener_EAX_SetProperties(3, &record), 1);
  lines = LastCall();
  // Twenty-eight V3 lines; ReverbPan is logged per component, and the column width differs from
  // V2's.
  ASSERT_EQ(lines.size(), 29u);
  EXPECT_EQ(lines[1], "\t\t[in]Properties->Environment          = 0");
  EXPECT_EQ(lines[17], "\t\t[in]Properties->ReverbPan[x]         = 0.250000");
  EXPECT_EQ(lines[18], "\t\t[in]Properties->ReverbPan[y]         = -1.000000");
  EXPECT_EQ(lines[26], "\t\t[in]Properties->LFReference          = 250.000000");
  EXPECT_EQ(Stored(ListenerEffectBuffer(), kListenerSets[3]), Prefix(record.Bytes, 112));

  // The device's view comes back; the bytes beyond the version's length are
  // the state's own.
  EaxListenerProperties back{};
  ASSERT_EQ(TAVRIK_Listener_EAX_GetProperties(1, &back), 1);
  // The 3 comes from the V1 set made earlier, although the V3 set since wrote Environment 0, so
  // each version's set is held apart.
  EXPECT_EQ(back.V1.Environment, 3u);
  EXPECT_EQ(Prefix(back.Bytes + 16, 96), Prefix(record.Bytes + 16, 96));
  lines = LastCall();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4], "\t\t[out]Properties->Damping           = 0.750000");
}

// A voice record set, then changed by the device, reads back as the device
// holds it, with its version's "[out]" lines.
TEST_F(EaxExports, VoiceRecordReadsBackAsTheDeviceHoldsIt) {
  OpenOn(Device({false, true, true, true}));
  const int32_t voice = Voice3D();
  EaxChannelProperties record{};
  record.V3.Direct = -200;
  record.V3.Obstruction = -1500;
  record.V3.ObstructionLFRatio = 0.5f;
  record.V3.Flags = 7;
  ASSERT_EQ(TAVRIK_Channel_EAX_SetProperties(voice, 3, &record), 1);
  std::vector<std::string> lines = LastCall();
  // Eighteen V3 voice fields after the header.
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[5], "\t\t[in]Properties->Obstruction          = -1500");
  EXPECT_EQ(lines[18], "\t\t[in]Properties->Flags                = 7");
  ScriptedBuffer& buffer = BufferOf(voice);
  ASSERT_EQ(Stored(buffer, kBufferSets[3]), Prefix(record.Bytes, 72));

  // The device makes its own of it.
  EaxChannelProperties held = record;
  held.V3.Direct = -300;
  held.V3.AirAbsorptionFactor = 1.0f;
  // Writing straight into the buffer's stored V3 data stands for the device changing the values.
  for (auto& property : buffer.properties)
    if (property.set == kBufferSets[3]) std::memcpy(property.data.data(), held.Bytes, 72);
  EaxChannelProperties back{};
  ASSERT_EQ(TAVRIK_Channel_EAX_GetProperties(voice, 3, &back), 1);
  EXPECT_EQ(std::memcmp(back.Bytes, held.Bytes, 72), 0);
  lines = LastCall();
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[1], "\t\t[out]Properties->Direct               = -300");
  EXPECT_EQ(lines[17], "\t\t[out]Properties->AirAbsorptionFactor  = 1.000000");

  record = {};
  record.V2.RoomRolloffFactor = 2.0f;
  ASSERT_EQ(TAVRIK_Channel_EAX_SetProperties(voice, 2, &record), 1);
  EXPECT_EQ(Stored(buffer, kBufferSets[2]), Prefix(record.Bytes, 52));
  lines = LastCall();
  // The 52-byte V2 record logs 13 fields after its header.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[5], "\t\t[in]Properties->RoomRolloffFactor   = 2.000000");

  record = {};
  record.V1.Mix = 0.5f;
  ASSERT_EQ(TAVRIK_Channel_EAX_SetProperties(voice, 1, &record), 1);
  EXPECT_EQ(Stored(buffer, kBufferSets[1]), Prefix(record.Bytes, 4));
  EaxChannelProperties mix{};
  ASSERT_EQ(TAVRIK_Channel_EAX_GetProperties(voice, 1, &mix), 1);
  EXPECT_EQ(mix.V1.Mix, 0.5f);
  EXPECT_EQ(LastCall().back(), "\t\t[out]Properties->Mix                 = 0.500000");
  // V1 holds Mix alone, so the read logs the header and a single "[out]" line.
  EXPECT_EQ(LastCall().size(), 2u);
}

}  // namespace
}  // namespace tavrik
