// The EAX property sets of the software mixer's 3D buffers: support, data
// lengths, defaults, refused out-of-range records, the version 1 mapping,
// environments and the scale flags of EnvironmentSize.
#include <cmath>
#include <functional>
#include <limits>

#include "device_records/eax_records.h"
#include "mixer/eax_environments.h"
#include "render_fixture.h"

namespace tavrik::platform::testing {
namespace {

// Names one EAX record: its property set, its property id, and the exact byte length the set reads
// and writes.
struct SetId {
  const Guid* guid;
  uint32_t id;
  uint32_t bytes;
};
// Version 1 records use property 0, later versions property 1; lengths grow from 16 to 112 bytes
// for the listener and from 4 to 72 for a voice.
const SetId kListener1{&DSPROPSETID_EAX10_ListenerProperties, 0, 16};
const SetId kListener2{&DSPROPSETID_EAX20_ListenerProperties, 1, 56};
const SetId kListener3{&DSPROPSETID_EAX30_ListenerProperties, 1, 112};
const SetId kBuffer1{&DSPROPSETID_EAX10_BufferProperties, 0, 4};
const SetId kBuffer2{&DSPROPSETID_EAX20_BufferProperties, 1, 52};
const SetId kBuffer3{&DSPROPSETID_EAX30_BufferProperties, 1, 72};

class EaxPropertySetTest : public RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    // A 3D buffer, since the 2D buffer in the device test answers without EAX support.
    buffer_ = MakeBuffer(Constant(64, 0), 48000, 1, DSBCAPS_CTRL3D);
    set_ = buffer_->QueryPropertySet();
    ASSERT_TRUE(set_);
  }

  // Reads the whole record into a value-initialized Record and checks that the reported length
  // matches the set's own length; a set passed in reads through another buffer instead of the
  // fixture's.
  template <typename Record>
  Record Get(const SetId& s, PropertySet* set = nullptr) {
    Record r{};
    uint32_t returned = 0;
    EXPECT_EQ((set ? set : set_.get())->Get(*s.guid, s.id, nullptr, 0, &r, sizeof(r), &returned), kDsOk);
    EXPECT_EQ(returned, s.bytes);
    return r;
  }
  // Writes through the fixture's set only, passing sizeof(Record) as the length.
  template <typename Record>
  DeviceResult Set(const SetId& s, const Record& r) {
    return set_->Set(*s.guid, s.id, nullptr, 0, &r, sizeof(r));
  }

  std::shared_ptr<SoundBuffer> buffer_;
  std::shared_ptr<PropertySet> set_;
};

TEST_F(EaxPropertySetTest, EverySetAnswersGetAndSetWithItsOwnLength) {
  for (const SetId& s : {kListener1, kListener2, kListener3, kBuffer1, kBuffer2, kBuffer3}) {
    SCOPED_TRACE(::testing::Message() << "bytes " << s.bytes);
    uint32_t support = 0;
    ASSERT_EQ(set_->QuerySupport(*s.guid, s.id, &support), kDsOk);
    EXPECT_EQ(support, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);
    // Properties of the set other than the whole record are not carried.
    ASSERT_EQ(set_->QuerySupport(*s.guid, s.id + 5, &support), kDsOk);
    EXPECT_EQ(support, 0u);
    // Sized for the largest record, the 112-byte version 3 listener.
    uint8_t data[112] = {};
    // Seeded with 99 so the check proves a refused Get writes 0 back.
    uint32_t returned = 99;
    // One byte short is refused for both Get and Set; so is a null data pointer with the right
    // length.
    EXPECT_EQ(set_->Get(*s.guid, s.id, nullptr, 0, data, s.bytes - 1, &returned), kDsErrInvalidParam);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(set_->Set(*s.guid, s.id, nullptr, 0, data, s.bytes - 1), kDsErrInvalidParam);
    EXPECT_EQ(set_->Get(*s.guid, s.id, nullptr, 0, nullptr, s.bytes, &returned), kDsErrInvalidParam);
  }
}

TEST_F(EaxPropertySetTest, DefaultsAreTheGenericRoomAndAPlainVoice) {
  const auto l3 = Get<EaxListener3>(kListener3);
  // The default listener equals environment 0's record byte for byte.
  EXPECT_EQ(std::memcmp(&l3, &EaxEnvironment(0), sizeof(l3)), 0);
  EXPECT_EQ(l3.room, -1000);
  EXPECT_EQ(l3.flags, 0x3Fu);
  const auto l2 = Get<EaxListener2>(kListener2);
  EXPECT_EQ(l2.roomHF, -100);
  EXPECT_FLOAT_EQ(l2.decayTime, 1.49f);
  EXPECT_FLOAT_EQ(l2.environmentSize, 7.5f);
  const auto l1 = Get<EaxListener1>(kListener1);
  EXPECT_EQ(l1.environment, 0u);
  // Version 1 volume is linear amplitude from millibels: room -1000 gives 10^(-1000/2000) =
  // 10^-0.5 ≈ 0.316.
  EXPECT_NEAR(l1.volume, std::pow(10.0, -1000.0 / 2000.0), 1e-6);
  EXPECT_FLOAT_EQ(l1.decayTimeSeconds, 1.49f);

  const auto b3 = Get<EaxBuffer3>(kBuffer3);
  EXPECT_EQ(b3.direct, 0);
  EXPECT_FLOAT_EQ(b3.occlusionLFRatio, 0.25f);
  EXPECT_FLOAT_EQ(b3.occlusionRoomRatio, 1.5f);
  EXPECT_FLOAT_EQ(b3.exclusionLFRatio, 1.0f);
  EXPECT_FLOAT_EQ(b3.airAbsorptionFactor, 1.0f);
  EXPECT_EQ(b3.flags, 0x7u);
  // -1 is the default mix, which the version 1 mapping test below shows sets the automatic flag
  // 0x2.
  EXPECT_EQ(Get<EaxBuffer1>(kBuffer1).reverbMix, -1.0f);
}

// Every field one step outside its range, and NaN where it is a float: the
// record is refused whole and nothing changes.
TEST_F(EaxPropertySetTest, OutOfRangeRecordsAreRefusedAndChangeNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  using ListenerEdit = std::function<void(EaxListener3&)>;
  // Each lambda changes one field of a copy of the current record.
  const ListenerEdit listenerEdits[] = {
      [](EaxListener3& l) { l.environment = 26; },       [](EaxListener3& l) { l.environmentSize = 0.99f; },
      [](EaxListener3& l) { l.environmentSize = 100.5f; }, [](EaxListener3& l) { l.environmentDiffusion = 1.01f; },
      [](EaxListener3& l) { l.room = 1; },               [](EaxListener3& l) { l.room = -10001; },
      [](EaxListener3& l) { l.roomHF = 1; },             [](EaxListener3& l) { l.roomLF = -10001; },
      [](EaxListener3& l) { l.decayTime = 0.09f; },      [](EaxListener3& l) { l.decayTime = 20.1f; },
      [](EaxListener3& l) { l.decayHFRatio = 2.01f; },   [](EaxListener3& l) { l.decayLFRatio = 0.09f; },
      [](EaxListener3& l) { l.reflections = 1001; },     [](EaxListener3& l) { l.reflectionsDelay = 0.31f; },
      [](EaxListener3& l) { l.reverb = 2001; },          [](EaxListener3& l) { l.reverbDelay = 0.11f; },
      [](EaxListener3& l) { l.echoTime = 0.07f; },       [](EaxListener3& l) { l.echoDepth = -0.01f; },
      [](EaxListener3& l) { l.modulationTime = 4.1f; },  [](EaxListener3& l) { l.modulationDepth = 1.1f; },
      [](EaxListener3& l) { l.airAbsorptionHF = 0.1f; }, [](EaxListener3& l) { l.hfReference = 999.0f; },
      [](EaxListener3& l) { l.lfReference = 1001.0f; },  [](EaxListener3& l) { l.roomRolloffFactor = 10.1f; },
      [](EaxListener3& l) { l.flags = 0x100; },          [nan](EaxListener3& l) { l.decayTime = nan; },
      [nan](EaxListener3& l) { l.reflectionsPan.x = nan; },
      [](EaxListener3& l) { l.reverbPan.y = std::numeric_limits<float>::infinity(); },
  };
  // Read once; every edit starts from a copy of this, and every read after a refusal must match it
  // byte for byte.
  const EaxListener3 before = Get<EaxListener3>(kListener3);
  int index = 0;
  for (const ListenerEdit& edit : listenerEdits) {
    SCOPED_TRACE(::testing::Message() << "listener edit " << index++);
    EaxListener3 bad = before;
    edit(bad);
    EXPECT_EQ(Set(kListener3, bad), kDsErrInvalidParam);
    const auto after = Get<EaxListener3>(kListener3);
    EXPECT_EQ(std::memcmp(&after, &before, sizeof(before)), 0);
  }

  using BufferEdit = std::function<void(EaxBuffer3&)>;
  const BufferEdit bufferEdits[] = {
      [](EaxBuffer3& b) { b.direct = 1001; },              [](EaxBuffer3& b) { b.directHF = 1; },
      [](EaxBuffer3& b) { b.room = -10001; },              [](EaxBuffer3& b) { b.roomHF = 1; },
      [](EaxBuffer3& b) { b.obstruction = 1; },            [](EaxBuffer3& b) { b.obstructionLFRatio = 1.01f; },
      [](EaxBuffer3& b) { b.occlusion = -10001; },         [](EaxBuffer3& b) { b.occlusionLFRatio = -0.1f; },
      [](EaxBuffer3& b) { b.occlusionRoomRatio = 10.1f; }, [](EaxBuffer3& b) { b.occlusionDirectRatio = -0.1f; },
      [](EaxBuffer3& b) { b.exclusion = 1; },              [](EaxBuffer3& b) { b.exclusionLFRatio = 1.1f; },
      [](EaxBuffer3& b) { b.outsideVolumeHF = 1; },        [](EaxBuffer3& b) { b.dopplerFactor = 10.1f; },
      [](EaxBuffer3& b) { b.rolloffFactor = -0.1f; },      [](EaxBuffer3& b) { b.roomRolloffFactor = 10.1f; },
      [](EaxBuffer3& b) { b.airAbsorptionFactor = 10.1f; }, [](EaxBuffer3& b) { b.flags = 0x8; },
      [nan](EaxBuffer3& b) { b.obstructionLFRatio = nan; },
  };
  const EaxBuffer3 bufferBefore = Get<EaxBuffer3>(kBuffer3);
  index = 0;
  for (const BufferEdit& edit : bufferEdits) {
    SCOPED_TRACE(::testing::Message() << "buffer edit " << index++);
    EaxBuffer3 bad = bufferBefore;
    edit(bad);
    EXPECT_EQ(Set(kBuffer3, bad), kDsErrInvalidParam);
    const auto after = Get<EaxBuffer3>(kBuffer3);
    EXPECT_EQ(std::memcmp(&after, &bufferBefore, sizeof(after)), 0);
  }

  // The limits themselves are taken.
  EaxListener3 edge = before;
  edge.room = -10000;
  edge.reflections = 1000;
  edge.reverb = 2000;
  edge.decayTime = 20.0f;
  edge.hfReference = 20000.0f;
  // 0xFF is accepted while 0x100 is refused above.
  edge.flags = 0xFF;
  EXPECT_EQ(Set(kListener3, edge), kDsOk);
  // Fields are environment, volume, decay and damping: environment 25, volume 1, decay 100 and
  // damping 2 are the version 1 limits; 26, 1.01 and 100.1 go one step past them.
  EXPECT_EQ(Set(kListener1, EaxListener1{25, 1.0f, 100.0f, 2.0f}), kDsOk);
  EXPECT_EQ(Set(kListener1, EaxListener1{26, 1.0f, 1.0f, 1.0f}), kDsErrInvalidParam);
  EXPECT_EQ(Set(kListener1, EaxListener1{0, 1.01f, 1.0f, 1.0f}), kDsErrInvalidParam);
  EXPECT_EQ(Set(kListener1, EaxListener1{0, 1.0f, 100.1f, 1.0f}), kDsErrInvalidParam);
  // 1.01 and -0.5 are refused, while -1 is taken as the automatic mix, so -1 is a separate value
  // and not the bottom of a range.
  EXPECT_EQ(Set(kBuffer1, EaxBuffer1{1.01f}), kDsErrInvalidParam);
  EXPECT_EQ(Set(kBuffer1, EaxBuffer1{-0.5f}), kDsErrInvalidParam);
}

TEST_F(EaxPropertySetTest, VersionOneMapsOntoTheSameRoomAndVoice) {
  // Environment 5 (stone room) at half volume, 3 s, damping 0.4.
  ASSERT_EQ(Set(kListener1, EaxListener1{5, 0.5f, 3.0f, 0.4f}), kDsOk);
  const auto v1 = Get<EaxListener1>(kListener1);
  EXPECT_EQ(v1.environment, 5u);
  EXPECT_FLOAT_EQ(v1.volume, 0.5f);
  const auto l3 = Get<EaxListener3>(kListener3);
  EXPECT_EQ(l3.environment, 5u);
  EXPECT_FLOAT_EQ(l3.environmentSize, 11.6f);
  EXPECT_EQ(l3.reflections, -711);
  EXPECT_EQ(l3.room, -602);  // 20·log10(0.5) dB
  EXPECT_FLOAT_EQ(l3.decayTime, 3.0f);
  EXPECT_FLOAT_EQ(l3.decayHFRatio, 0.4f);
  // A decay beyond what version 3 holds renders at its longest.
  ASSERT_EQ(Set(kListener1, EaxListener1{0, 1.0f, 60.0f, 0.0f}), kDsOk);
  EXPECT_FLOAT_EQ(Get<EaxListener3>(kListener3).decayTime, 20.0f);
  // A damping of 0 maps to 0.1, the lowest HF ratio version 3 takes (0.09 is refused above).
  EXPECT_FLOAT_EQ(Get<EaxListener3>(kListener3).decayHFRatio, 0.1f);
  // The version 1 record keeps the 60 s as given, though version 3 holds only 20.
  EXPECT_FLOAT_EQ(Get<EaxListener1>(kListener1).decayTimeSeconds, 60.0f);

  // A mix of 0.5 becomes voice room -602 mB, the same conversion as the listener volume.
  ASSERT_EQ(Set(kBuffer1, EaxBuffer1{0.5f}), kDsOk);
  auto b3 = Get<EaxBuffer3>(kBuffer3);
  EXPECT_EQ(b3.room, -602);
  EXPECT_EQ(b3.flags & 0x2u, 0u);  // an explicit mix is not automatic
  EXPECT_FLOAT_EQ(Get<EaxBuffer1>(kBuffer1).reverbMix, 0.5f);
  // -1 brings voice room back to 0 and sets the automatic flag again.
  ASSERT_EQ(Set(kBuffer1, EaxBuffer1{-1.0f}), kDsOk);
  b3 = Get<EaxBuffer3>(kBuffer3);
  EXPECT_EQ(b3.room, 0);
  EXPECT_EQ(b3.flags & 0x2u, 0x2u);
}

TEST_F(EaxPropertySetTest, TheRoomIsTheDevicesAndTheVoiceValuesTheBuffers) {
  auto other = MakeBuffer(Constant(64, 0), 48000, 1, DSBCAPS_CTRL3D);
  auto otherSet = other->QueryPropertySet();
  // Written through the fixture buffer's set and read through another buffer's: the listener
  // record is shared across the device.
  EaxListener3 room = EaxEnvironment(9);
  ASSERT_EQ(Set(kListener3, room), kDsOk);
  EXPECT_EQ(Get<EaxListener3>(kListener3, otherSet.get()).environment, 9u);

  EaxBuffer3 voice = Get<EaxBuffer3>(kBuffer3);
  voice.obstruction = -1200;
  ASSERT_EQ(Set(kBuffer3, voice), kDsOk);
  EXPECT_EQ(Get<EaxBuffer3>(kBuffer3).obstruction, -1200);
  // Voice values stay on the buffer that set them; the other buffer still reads 0.
  EXPECT_EQ(Get<EaxBuffer3>(kBuffer3, otherSet.get()).obstruction, 0);
  // Version 2 leaves the version 3 fields as they were.
  voice.exclusion = -700;
  ASSERT_EQ(Set(kBuffer3, voice), kDsOk);
  EaxBuffer2 v2 = Get<EaxBuffer2>(kBuffer2);
  EXPECT_EQ(v2.obstruction, -1200);
  v2.obstruction = -300;
  // The version 2 write replaces obstruction but leaves exclusion, which version 2 does not carry,
  // at -700.
  ASSERT_EQ(Set(kBuffer2, v2), kDsOk);
  EXPECT_EQ(Get<EaxBuffer3>(kBuffer3).obstruction, -300);
  EXPECT_EQ(Get<EaxBuffer3>(kBuffer3).exclusion, -700);
}

TEST_F(EaxPropertySetTest, ANewEnvironmentFillsWhatTheVersionDoesNotCarry) {
  // Version 2 has no modulation; underwater (22) brings its own.
  EaxListener2 v2 = Get<EaxListener2>(kListener2);
  v2.environment = 22;
  ASSERT_EQ(Set(kListener2, v2), kDsOk);
  const auto l3 = Get<EaxListener3>(kListener3);
  // Environment 22's modulation fills in the version 3 fields version 2 cannot set.
  EXPECT_FLOAT_EQ(l3.modulationTime, 1.18f);
  EXPECT_FLOAT_EQ(l3.modulationDepth, 0.348f);
  EXPECT_EQ(l3.room, v2.room);  // the fields version 2 carries are its own
  EXPECT_FLOAT_EQ(l3.decayTime, v2.decayTime);
}

TEST_F(EaxPropertySetTest, EnvironmentSizeScalesWhatItsFlagsName) {
  struct Case {
    uint32_t flags;
    bool decayChangedByCaller;
  };
  // All flags including 0xC0, no flags, and the 0x3F flags with the caller also changing decay
  // time.
  for (const Case c : {Case{0x3F | 0xC0, false}, Case{0x00, false}, Case{0x3F, true}}) {
    SCOPED_TRACE(::testing::Message() << "flags " << c.flags);
    EaxListener3 room = EaxEnvironment(0);
    room.flags = c.flags;
    ASSERT_EQ(Set(kListener3, room), kDsOk);
    EaxListener3 bigger = Get<EaxListener3>(kListener3);
    bigger.environmentSize = 15.0f;  // twice the size
    if (c.decayChangedByCaller) bigger.decayTime = 1.0f;
    ASSERT_EQ(Set(kListener3, bigger), kDsOk);
    const auto after = Get<EaxListener3>(kListener3);
    // Only a record that changes the size alone is a change of size.
    const bool scales = c.flags != 0 && !c.decayChangedByCaller;
    EXPECT_FLOAT_EQ(after.environmentSize, 15.0f);
    if (c.decayChangedByCaller) {
      EXPECT_FLOAT_EQ(after.decayTime, 1.0f);
    } else {
      // Doubling the size doubles the decay: 1.49 × 2 = 2.98 s.
      EXPECT_FLOAT_EQ(after.decayTime, scales ? 2.98f : 1.49f);
    }
    // The delays double too: 0.007 to 0.014 s and 0.011 to 0.022 s.
    EXPECT_FLOAT_EQ(after.reflectionsDelay, scales ? 0.014f : 0.007f);
    EXPECT_FLOAT_EQ(after.reverbDelay, scales ? 0.022f : 0.011f);
    // Doubling the size lowers reflections and reverb by 602 mB, since 2000 × log10(1/2) ≈ -602.
    EXPECT_EQ(after.reflections, scales ? -2602 - 602 : -2602);
    EXPECT_EQ(after.reverb, scales ? 200 - 602 : 200);
    // Echo time is already at its longest; modulation time doubles.
    EXPECT_FLOAT_EQ(after.echoTime, 0.25f);
    // Only with flag 0x80 set does modulation time go from 0.25 to 0.5 s.
    EXPECT_FLOAT_EQ(after.modulationTime, (c.flags & 0x80) ? 0.5f : 0.25f);
  }
}

}  // namespace
}  // namespace tavrik::platform::testing
