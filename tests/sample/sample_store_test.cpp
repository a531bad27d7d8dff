/*
 * Exercises the sample store through its handle API: how handles are built and checked, how loads
 * of one exact name share a single sound, which free slot a new load takes, how defaults are
 * normalised, how a group member is drawn, and the table's size limit. A handle holds the slot in
 * its low 16 bits and a generation from 1 to 255 above it, and the top byte is ignored. Every test
 * runs with counting callbacks installed in SetUp. TearDown tears the store down first, so every
 * file the store opened and every block it allocated should be back before the counts are
 * compared.
 */
#include "sample/sample_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "source/io_callbacks.h"
#include "source/source_reader.h"
#include "test_files.h"
#include "wave_bytes.h"

namespace tavrik::sample {
namespace {

using namespace tavrik::test;

// Both callback sets are replaced while the store's lock is held.
void Install(const source::IoCallbacks& callbacks) {
  auto lock = LockSampleStore();
  source::SetFileCallbacks(callbacks.FileOpen, callbacks.FileSeek, callbacks.FileRead, callbacks.FileClose);
  source::SetMemoryCallbacks(callbacks.MemAlloc, callbacks.MemFree);
}

class SampleStoreTest : public ::testing::Test {
 protected:
  // Tearing down before init gives every test an empty table, whatever the previous test left
  // behind.
  void SetUp() override {
    TeardownSampleStore();
    InitSampleStore();
    ResetRecord();
    Install(CountingCallbacks());
    // one holds four mono frames with samples 1 to 4, which later reads check. two holds four
    // stereo 8-bit frames.
    one = dir.Write("one.wav", PcmWave(1, 44100, 16, Samples16({1, 2, 3, 4})));
    two = dir.Write("two.wav", PcmWave(2, 22050, 8, Bytes(8, 0x90)));
  }
  // The teardown comes before the checks because open sounds keep their files and blocks until the
  // store drops them.
  void TearDown() override {
    TeardownSampleStore();
    // Everything the store opened and allocated has gone back.
    EXPECT_EQ(Record().Opens, Record().Closes);
    EXPECT_EQ(Record().Allocations, Record().Frees);
    auto lock = LockSampleStore();
    source::InstallDefaultCallbacks();
  }

  TempDir dir;
  std::string one, two;
};

// The handle is the generation shifted left by 16, ORed with the slot: slot 0 at generation 1 is
// 0x00010000 and slot 1 is 0x00010001.
TEST_F(SampleStoreTest, FirstHandlesNameSlotsZeroAndOneAtGenerationOne) {
  EXPECT_EQ(GetSampleCapacity(), 128);
  EXPECT_EQ(Load(one.c_str(), 0, nullptr), 0x00010000u);
  EXPECT_EQ(Load(two.c_str(), 0, nullptr), 0x00010001u);
  EXPECT_EQ(GetSampleCount(), 2);
}

// Each load gets its own slot and handle, but a repeated exact name adds a holder to the existing
// sound and does not open the file again.
TEST_F(SampleStoreTest, LoadsOfTheSameExactNameShareOneSound) {
  const SampleHandle first = Load(one.c_str(), 0, nullptr);
  const SampleHandle second = Load(one.c_str(), 1, nullptr);  // the memory flag plays no part
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(Record().Opens, 1);
  std::shared_ptr<source::SoundObject> sound = Find(first);
  EXPECT_EQ(sound, Find(second));
  EXPECT_EQ(sound->GetHolders(), 2);

  // Another spelling of the same path is another name, and opens anew.
  const std::string sameFileOtherName = dir.PathOf("./one.wav");
  const SampleHandle third = Load(sameFileOtherName.c_str(), 0, nullptr);
  EXPECT_NE(Find(third), sound);
  EXPECT_EQ(Record().Opens, 2);

  // Unloading one handle removes only that holder. ReadMono returns bytes: 2 frames of 16 bits
  // make 4.
  Unload(first);
  EXPECT_EQ(Find(first), nullptr);
  EXPECT_EQ(sound->GetHolders(), 1);
  ASSERT_EQ(Find(second), sound);
  uint8_t out[4];
  EXPECT_EQ(Find(second)->ReadMono(out, 0, 2), 4u);

  // The test drops its own reference first. A held shared_ptr keeps the file open, as the
  // voice-reference test shows, so only then does the last Unload close it.
  sound.reset();
  const int closesBefore = Record().Closes;
  Unload(second);
  EXPECT_EQ(Record().Closes, closesBefore + 1);  // the last holder closed the file
}

// Names differ by letter case only, yet they give two separate sounds.
TEST_F(SampleStoreTest, ANameWithOtherLetterCaseIsAnotherSound) {
  const std::string upper = dir.Write("ONE.wav", PcmWave(1, 44100, 16, Bytes(4)));
  EXPECT_NE(Find(Load(one.c_str(), 0, nullptr)), Find(Load(upper.c_str(), 0, nullptr)));
}

// Find masks off the top byte and needs the generation to match the slot's current one. Unloading
// slot 0 and loading again reuses the slot at generation 2, so the old handle stays dead.
TEST_F(SampleStoreTest, GenerationsMakeOldHandlesInvalidAndTheTopByteIsIgnored) {
  EXPECT_EQ(Load(one.c_str(), 0, nullptr), 0x00010000u);
  EXPECT_NE(Find(0x01010000u), nullptr);  // a nonzero top byte is accepted
  EXPECT_NE(Find(0xFF010000u), nullptr);
  EXPECT_EQ(Find(0x00020000u), nullptr);  // wrong generation
  EXPECT_EQ(Find(0x00010001u), nullptr);  // no such slot yet

  Unload(0x00010000u);
  EXPECT_EQ(Find(0x00010000u), nullptr);
  Unload(0x00010000u);  // names nothing now: no effect
  EXPECT_EQ(Load(two.c_str(), 0, nullptr), 0x00020000u);
  EXPECT_EQ(Find(0x00010000u), nullptr);
  EXPECT_NE(Find(0x00020000u), nullptr);
}

// 600 load and unload cycles on slot 0 run the generation through its whole range more than twice.
// It skips 0, so only 255 distinct handles ever appear and none of them is 0.
TEST_F(SampleStoreTest, SlotZeroNeverIssuesHandleZero) {
  std::set<SampleHandle> handles;
  for (int load = 0; load < 600; ++load) {
    const SampleHandle handle = Load(one.c_str(), 0, nullptr);
    ASSERT_NE(handle, 0u) << "load " << load;
    EXPECT_EQ(handle & 0xFFFF, 0u);
    handles.insert(handle);
    Unload(handle);
  }
  EXPECT_EQ(handles.size(), 255u);  // generations 1 to 255
}

TEST_F(SampleStoreTest, TheFreeSlotTakenDependsOnWhereTheNameMatches) {
  const std::string three = dir.Write("three.wav", PcmWave(1, 8000, 8, Bytes(2, 0x80)));
  const std::string four = dir.Write("four.wav", PcmWave(1, 8000, 8, Bytes(2, 0x80)));
  struct Case {
    const char* what;
    std::vector<std::string> table;  // names loaded into slots 0.. in order
    std::vector<int> freed;          // slots unloaded afterwards
    std::string loaded;
    uint32_t expectedSlot;
  } cases[] = {
      {"no match: the last free slot", {one, two, three}, {0, 2}, four, 2},
      {"match: the last free slot before it", {one, two, three, four}, {0, 1, 3}, three, 1},
      {"match: else the first free slot after it", {one, two, three, four}, {2, 3}, one, 2},
      {"no free slot: a new one", {one, two}, {}, one, 2},
  };
  // Trace of the cases: with free slots 0 and 2 and no matching name, slot 2 is taken. When three
  // matches occupied slot 2 and slots 0, 1 and 3 are free, slot 1 is taken. When one matches slot
  // 0 and slots 2 and 3 are free, nothing free lies before it, so slot 2 is taken. With no free
  // slot, slot 2 is appended.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty table, so a slot index equals the name's position in c.table.
    TeardownSampleStore();
    std::vector<SampleHandle> handles;
    for (const std::string& name : c.table) handles.push_back(Load(name.c_str(), 0, nullptr));
    for (int slot : c.freed) Unload(handles[slot]);
    const SampleHandle handle = Load(c.loaded.c_str(), 0, nullptr);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(handle & 0xFFFF, c.expectedSlot);
  }
}

TEST_F(SampleStoreTest, DefaultsAreNormalisedAgainstTheFilesRate) {
  const SampleHandle handle = Load(one.c_str(), 0, nullptr);  // 44100 Hz
  SampleDefault stored;
  ASSERT_TRUE(GetDefault(handle, stored));
  EXPECT_EQ(stored, (SampleDefault{0, 0, 44100, 100, 50, 1.0f, 1000000000.0f}));

  // The cases show these rules. A Frequency of 0 means the file's rate, and any other value is
  // clamped to 100..100000, so -20 becomes 100 and 200000 becomes 100000. A Volume above 100
  // becomes 100 and a negative one is kept. A Pan above 100 becomes 50 and a negative one is kept.
  // A sixth field of 0 or below, or NaN, becomes 1.0. A seventh field of 0 or below becomes 1e9.
  struct Case {
    SampleDefault given;
    SampleDefault expected;
  } cases[] = {
      {{7, -3, 50, -5, 150, -1.0f, 0.0f}, {7, -3, 100, -5, 50, 1.0f, 1000000000.0f}},
      {{0, 0, 0, 101, 101, 2.5f, 30.0f}, {0, 0, 44100, 100, 50, 2.5f, 30.0f}},
      {{0, 0, 200000, 100, 100, NAN, -7.0f}, {0, 0, 100000, 100, 100, 1.0f, 1000000000.0f}},
      {{0, 0, -20, 0, -40, 50.0f, 10.0f}, {0, 0, 100, 0, -40, 50.0f, 10.0f}},  // no MinDist < MaxDist check
      {{0, 0, 100, 0, 0, 0.0f, 1.0f}, {0, 0, 100, 0, 0, 1.0f, 1.0f}},
      {{0, 0, 100000, 0, 0, 1.0f, 1.0f}, {0, 0, 100000, 0, 0, 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetDefault(handle, c.given));
    ASSERT_TRUE(GetDefault(handle, stored));
    EXPECT_EQ(stored, c.expected) << "given Frequency " << c.given.Frequency << ", Pan " << c.given.Pan;
  }

  // The same normalisation at load; entries that share a sound keep their own.
  const SampleDefault given{3, 0, 0, 40, 20, 1.0f, 5.0f};
  // The Frequency of 0 in given becomes 44100 here too, and the first handle keeps its own Volume
  // of 0 although both entries share one sound.
  const SampleHandle shared = Load(one.c_str(), 0, &given);
  ASSERT_TRUE(GetDefault(shared, stored));
  EXPECT_EQ(stored.Frequency, 44100);
  EXPECT_EQ(stored.Volume, 40);
  ASSERT_TRUE(GetDefault(handle, stored));
  EXPECT_EQ(stored.Volume, 0);

  // A handle whose slot was never issued makes both calls report failure.
  EXPECT_FALSE(GetDefault(0x00050000u, stored));
  EXPECT_FALSE(SetDefault(0x00050000u, given));
}

// The first field of SampleDefault is the group, 9 here. An empty group yields handle 0.
TEST_F(SampleStoreTest, GroupChoiceDrawsFromTheFirst256MembersOnly) {
  const SampleDefault inGroup{9, 0, 0, 100, 50, 1.0f, 10.0f};
  EXPECT_EQ(ChooseFromGroup(9), 0u);
  const SampleHandle outsider = Load(two.c_str(), 0, nullptr);  // group 0
  std::vector<SampleHandle> members;
  for (int i = 0; i < 300; ++i) members.push_back(Load(one.c_str(), 0, &inGroup));
  ASSERT_EQ(GetSampleCount(), 301);
  // 301 entries need three blocks of 128 slots, which gives 384.
  ASSERT_EQ(GetSampleCapacity(), 384);

  std::set<SampleHandle> chosen;
  // 5000 draws over 256 candidates should reach most of them if the choice is random.
  for (int draw = 0; draw < 5000; ++draw) chosen.insert(ChooseFromGroup(9));
  const std::set<SampleHandle> first256(members.begin(), members.begin() + 256);
  for (SampleHandle handle : chosen) EXPECT_TRUE(first256.count(handle)) << std::hex << handle;
  EXPECT_GT(chosen.size(), 200u);  // a spread, not one member
  EXPECT_EQ(ChooseFromGroup(0), outsider);
  EXPECT_EQ(ChooseFromGroup(8), 0u);

  // Unloaded members are not chosen; the next ones move up into the 256.
  for (int i = 0; i < 100; ++i) Unload(members[i]);
  chosen.clear();
  for (int draw = 0; draw < 5000; ++draw) chosen.insert(ChooseFromGroup(9));
  for (SampleHandle handle : chosen) {
    EXPECT_GE(handle & 0xFFFF, members[100] & 0xFFFF);
  }
  // Either the last member is reachable or the draws covered fewer than 200 members, which keeps
  // this check loose against chance.
  EXPECT_TRUE(chosen.count(members[299]) || chosen.size() < 200);
}

// kMaxSampleCount entries fill slots 0 to 0xFFFE at generation 1.
TEST_F(SampleStoreTest, TheTableHolds65535EntriesAndThenReusesFreedSlots) {
  // One shared sound keeps this fast: each load after the first only adds a
  // holder.
  SampleHandle handle = 0;
  SampleHandle thousandth = 0;
  for (int i = 0; i < kMaxSampleCount; ++i) {
    handle = Load(one.c_str(), 1, nullptr);
    ASSERT_NE(handle, 0u) << i;
    if (i == 1000) thousandth = handle;
  }
  EXPECT_EQ(handle, 0x0001FFFEu);  // slot 0xFFFF is never issued
  EXPECT_EQ(Find(handle)->GetHolders(), kMaxSampleCount);
  // When the table is full, any further name fails with 0.
  EXPECT_EQ(Load(one.c_str(), 1, nullptr), 0u);
  EXPECT_EQ(Load(two.c_str(), 1, nullptr), 0u);
  EXPECT_EQ(GetSampleCount(), kMaxSampleCount);

  // Slot 1000 (0x3E8) becomes free. The next load takes it at generation 2, and after that the
  // table is full again.
  Unload(thousandth);
  EXPECT_EQ(Load(two.c_str(), 1, nullptr), 0x000203E8u);
  EXPECT_EQ(Load(two.c_str(), 1, nullptr), 0u);
}

// Each of these names fails in both read modes.
TEST_F(SampleStoreTest, BadFilesFailTheLoadAndLeaveNoSound) {
  struct Case {
    const char* what;
    std::string path;
    int32_t memoryFlag;
  } cases[] = {
      {"missing", dir.PathOf("missing.wav"), 0},
      {"empty", dir.Write("empty.wav", {}), 0},
      {"empty, memory mode", dir.Write("empty2.wav", {}), 1},
      {"truncated header", dir.Write("cut.wav", Prefix(PcmWave(1, 8000, 16, Bytes(8)), 10)), 1},
      {"garbage", dir.Write("garbage.wav", Text("#!/bin/sh\necho not a sound\n")), 0},
      {"unknown WAVE tag", dir.Write("tag.wav", Riff({Chunk("fmt ", FmtBody(0x1234, 1, 8000, 16))})), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Load(c.path.c_str(), c.memoryFlag, nullptr), 0u);
  }
  // A null name also returns 0.
  EXPECT_EQ(Load(nullptr, 0, nullptr), 0u);
  // The slot appended for the first failure stays, free, and is reused.
  EXPECT_EQ(GetSampleCount(), 1);
  EXPECT_EQ(Load(one.c_str(), 0, nullptr), 0x00010000u);
  EXPECT_EQ(GetSampleCount(), 1);
}

// The CallRecord numbers count from ResetRecord, so each case fails the Nth call of its kind after
// the reset. The name is the first block allocated and the memory-mode buffer the second. The
// first read is the whole file in memory mode and the RIFF header otherwise.
TEST_F(SampleStoreTest, FailingCallbacksFailTheLoadWithoutLeaks) {
  struct Case {
    const char* what;
    int32_t memoryFlag;
    void (*inject)(CallRecord&);
  } cases[] = {
      {"MemAlloc null for the name", 0, [](CallRecord& r) { r.NullAllocNumber = 1; }},
      {"MemAlloc null for the buffer", 1, [](CallRecord& r) { r.NullAllocNumber = 2; }},
      {"short FileRead of the whole file", 1, [](CallRecord& r) { r.ShortReadNumber = 1; }},
      {"short FileRead of the RIFF header", 0, [](CallRecord& r) { r.ShortReadNumber = 1; }},
      {"FileSeek fails", 0, [](CallRecord& r) { r.FailSeekNumber = 1; }},
      {"FileOpen fails", 0, [](CallRecord& r) { r.FailOpen = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRecord();
    c.inject(Record());
    EXPECT_EQ(Load(one.c_str(), c.memoryFlag, nullptr), 0u);
    // The counts must balance for each case on its own, because the record is reset before each
    // case.
    EXPECT_EQ(Record().Opens, Record().Closes);
    EXPECT_EQ(Record().Allocations, Record().Frees);
  }
}

// The sound loaded before the second set is installed keeps using the first set for its later file
// reads.
TEST_F(SampleStoreTest, ASoundKeepsStreamingThroughTheCallbacksItWasOpenedWith) {
  // Longer than the reader's read-ahead, so reading the last frames after
  // the load needs a FileRead.
  const Bytes data(source::SourceReader::kReadAheadBytes + 4000, 0x21);
  const std::string longOne = dir.Write("long-one.wav", PcmWave(1, 44100, 16, data));
  const std::string longTwo = dir.Write("long-two.wav", PcmWave(1, 44100, 16, data));
  // The data is 16-bit mono, so there are two bytes per frame. Four stereo 16-bit frames then make
  // the 16 bytes checked.
  const uint32_t lastFrames = static_cast<uint32_t>(data.size() / 2) - 4;
  const SampleHandle old = Load(longOne.c_str(), 0, nullptr);
  Install(SecondCountingCallbacks());
  const SampleHandle later = Load(longTwo.c_str(), 0, nullptr);

  uint8_t out[16];
  const int secondSetReads = ReadsThroughSecondSet();
  ASSERT_EQ(Find(old)->ReadStereo(out, lastFrames, 4), 16u);
  EXPECT_EQ(ReadsThroughSecondSet(), secondSetReads);  // the old sound used the first set
  ASSERT_EQ(Find(later)->ReadStereo(out, lastFrames, 4), 16u);
  EXPECT_GT(ReadsThroughSecondSet(), secondSetReads);
}

// Find hands out a shared_ptr that outlives the slot: the sound stays valid with 0 holders and its
// file stays open.
TEST_F(SampleStoreTest, AVoicesReferenceKeepsAnUnloadedSoundReadable) {
  const SampleHandle handle = Load(one.c_str(), 0, nullptr);
  std::shared_ptr<source::SoundObject> voiceReference = Find(handle);
  std::weak_ptr<source::SoundObject> watch = voiceReference;

  Unload(handle);
  EXPECT_EQ(Find(handle), nullptr);
  EXPECT_EQ(voiceReference->GetHolders(), 0);
  ASSERT_TRUE(voiceReference->IsValid());
  EXPECT_EQ(Record().Opens - Record().Closes, 1);  // the file is still open
  int16_t out[4] = {};
  // Four mono 16-bit frames make 8 bytes, and the last sample read is the 4 the file was written
  // with.
  EXPECT_EQ(voiceReference->ReadMono(out, 0, 4), 8u);
  EXPECT_EQ(out[3], 4);

  // Loading the name again opens it anew: the unloaded sound is no holder's.
  const SampleHandle again = Load(one.c_str(), 0, nullptr);
  EXPECT_NE(Find(again), voiceReference);
  EXPECT_EQ(Record().Opens, 2);

  // Teardown does not pull it away from the voice either.
  TeardownSampleStore();
  EXPECT_TRUE(voiceReference->IsValid());
  // Dropping the last reference destroys the sound and closes its file.
  voiceReference.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(Record().Opens, Record().Closes);
}

// Teardown brings count and capacity to 0 and closes every file. Init brings the capacity back to
// 128 and starts generations again at 1.
TEST_F(SampleStoreTest, TeardownEmptiesTheTableAndInitStartsAfresh) {
  Load(one.c_str(), 0, nullptr);
  Load(two.c_str(), 0, nullptr);
  TeardownSampleStore();
  EXPECT_EQ(GetSampleCount(), 0);
  EXPECT_EQ(GetSampleCapacity(), 0);
  EXPECT_EQ(Record().Opens, Record().Closes);
  EXPECT_EQ(Find(0x00010000u), nullptr);
  InitSampleStore();
  EXPECT_EQ(GetSampleCapacity(), 128);
  EXPECT_EQ(Load(two.c_str(), 0, nullptr), 0x00010000u);
}

// UnloadAll frees every slot but leaves all three entries counted. The next load takes the last
// free slot, 2, at generation 2.
TEST_F(SampleStoreTest, UnloadAllFreesEverySlotButKeepsTheEntries) {
  const SampleHandle a = Load(one.c_str(), 0, nullptr);
  const SampleHandle b = Load(one.c_str(), 0, nullptr);
  const SampleHandle c = Load(two.c_str(), 0, nullptr);
  UnloadAll();
  EXPECT_EQ(Find(a), nullptr);
  EXPECT_EQ(Find(b), nullptr);
  EXPECT_EQ(Find(c), nullptr);
  EXPECT_EQ(GetSampleCount(), 3);
  EXPECT_EQ(Record().Opens, Record().Closes);
  EXPECT_EQ(Load(two.c_str(), 0, nullptr), 0x00020002u);  // the last free slot, next generation
}

}  // namespace
}  // namespace tavrik::sample
