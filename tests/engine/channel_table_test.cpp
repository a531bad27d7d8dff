// Slots, priorities and handles; workers; the far-3D mute; refused device
// operations; lost buffers.
#include <cmath>

#include "engine_fixture.h"
#include "engine/volume_curve.h"

namespace tavrik::testing {
namespace {

using namespace tavrik::engine;
using platform::ScriptedOp;

class ChannelTable : public EngineTest {
 protected:
  // An EngineSettings with only channelCount set starts the engine on the render driver.
  void StartOnRender(int32_t channelCount = 16) {
    UseRenderDriver();
    EngineSettings settings;
    settings.channelCount = channelCount;
    ASSERT_EQ(Start(settings), StartFailure::None);
  }
  // Starts the engine on a single scripted device named "Card". EXPECT is used here rather than
  // ASSERT because the function returns a reference.
  platform::ScriptedDriver& StartOnScripted() {
    platform::ScriptedDriver& driver = UseDevices({PlainDevice("Card")});
    EXPECT_EQ(Start(), StartFailure::None);
    return driver;
  }
  // The cast gives null when the slot's buffer is not a ScriptedBuffer.
  platform::ScriptedBuffer* BufferOf(uint32_t handle) {
    return dynamic_cast<platform::ScriptedBuffer*>(Slot(handle).buffer.get());
  }
  // Adds op to device 0's refused set, or removes it when refused is false, while holding that
  // device's mutex.
  void Refuse(ScriptedOp op, bool refused = true) {
    std::lock_guard lock(driver_->Device(0).mutex);
    if (refused) {
      driver_->Device(0).spec.refused.insert(op);
    } else {
      driver_->Device(0).spec.refused.erase(op);
    }
  }
};

// Slots 3 and 7 play at priority 30 and the rest at 50.
TEST_F(ChannelTable, AFullTableIsStolenOnlyAtOrBelowTheRequestedPriority) {
  StartOnRender(16);
  const uint32_t sample = LoadCountingSound(1000);
  std::vector<uint32_t> handles;
  for (int i = 0; i < 16; ++i) {
    CreateResult r = Play2D(Request(sample, 1, 1, i == 3 || i == 7 ? 30 : 50));
    ASSERT_TRUE(r.Succeeded());
    handles.push_back(r.handle);
  }
  // Priority 10 is below every playing voice, so the play is refused and no voice is touched.
  CreateResult refused = Play2D(Request(sample, 1, 1, 10));
  EXPECT_EQ(refused.failure, CreateFailure::NoFreeChannel);
  for (uint32_t h : handles) EXPECT_GE(SlotOf(h), 0) << "no voice disturbed";

  // A priority-50 play may steal a 30. Of slots 3 and 7, the higher-numbered slot 7 goes first.
  CreateResult stole = Play2D(Request(sample, 1, 1, 50));
  ASSERT_TRUE(stole.Succeeded());
  EXPECT_EQ(SlotOf(stole.handle), 7) << "the highest-numbered of the lowest priority";
  EXPECT_EQ(SlotOf(handles[7]), -1);
  CreateResult next = Play2D(Request(sample, 1, 1, 50));
  EXPECT_EQ(SlotOf(next.handle), 3);
  CreateResult last = Play2D(Request(sample, 1, 1, 50));
  // Once slots 3 and 7 are replaced, every voice is at 50, and the highest-numbered slot 15 is
  // taken.
  EXPECT_EQ(SlotOf(last.handle), 15) << "equal priorities: the highest-numbered slot";
}

// A negative priority from a play is weighed as given by later plays too.
TEST_F(ChannelTable, ANegativePriorityIsWeighedAsGivenWhenTheSlotIsWantedAgain) {
  // The table has one slot, so every later play must steal it or fail.
  StartOnRender(1);
  const uint32_t sample = LoadCountingSound(1000);
  const CreateResult low = Play2D(Request(sample, 1, 1, -5));
  ASSERT_TRUE(low.Succeeded());
  // -6 ranks below the -5 already playing, so the play is refused.
  EXPECT_EQ(Play2D(Request(sample, 1, 1, -6)).failure, CreateFailure::NoFreeChannel);
  const CreateResult higher = Play2D(Request(sample, 1, 1, -1));
  ASSERT_TRUE(higher.Succeeded()) << "-1 is above -5";
  EXPECT_EQ(SlotOf(low.handle), -1);
}

// Stopped voices keep their slots until the next update pass; a play made
// before it takes one of those, never a voice that still plays.
TEST_F(ChannelTable, AStoppedVoiceGivesUpItsSlotBeforeAPlayingOneIsStolen) {
  StartOnRender(16);
  const uint32_t sample = LoadCountingSound(1000);
  std::vector<uint32_t> handles;
  for (int i = 0; i < 16; ++i) {
    CreateResult r = Play2D(Request(sample, 1, 1, 50));
    ASSERT_TRUE(r.Succeeded());
    handles.push_back(r.handle);
  }
  {
    std::lock_guard lock(EngineMutex());
    // VoiceStop takes a slot index, not a handle, and runs under the engine mutex.
    ASSERT_TRUE(VoiceStop(E(), SlotOf(handles[4])));
  }
  // The stopped slot 4 goes to a priority-10 play even though every other voice is at 50.
  CreateResult low = Play2D(Request(sample, 1, 1, 10));
  ASSERT_TRUE(low.Succeeded()) << "a stopped slot is there for any priority";
  EXPECT_EQ(SlotOf(low.handle), 4);
  for (size_t i = 0; i < handles.size(); ++i) {
    if (i != 4) {
      EXPECT_GE(SlotOf(handles[i]), 0) << "slot " << i << " still plays";
    }
  }
  // Slot 4 plays again, so the table is full and priority 5 is refused.
  EXPECT_EQ(Play2D(Request(sample, 1, 1, 5)).failure, CreateFailure::NoFreeChannel);
}

// A handle holds the slot in its low byte and the generation in bits 8 to 15. For example, 0x203
// is slot 3 at generation 2.
TEST_F(ChannelTable, HandlesCarryTheSlotGenerationAndAreNeverZero) {
  StartOnRender(16);
  const uint32_t sample = LoadCountingSound(1000);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Play2D(Request(sample, 0, 0, 100)).Succeeded());
  {
    std::lock_guard lock(EngineMutex());
    VoiceRelease(E(), 3);
  }
  CreateResult first = Play2D(Request(sample, 0));
  EXPECT_EQ(first.handle, 0x203u) << "slot 3's second voice";
  {
    std::lock_guard lock(EngineMutex());
    VoiceRelease(E(), 3);
  }
  CreateResult second = Play2D(Request(sample, 0));
  // A second release and play bump slot 3 to generation 3, and the old handle 0x203 no longer
  // finds a voice.
  EXPECT_EQ(second.handle, 0x303u);
  EXPECT_EQ(SlotOf(first.handle), -1);
  EXPECT_EQ(SlotOf(0x10303u), -1) << "bits above 15 must be 0";

  std::lock_guard lock(EngineMutex());
  E().channels[0].generation = 255;
  // Generation 255 in slot 0 would wrap to 0, giving handle 0, so it steps on to generation 1.
  EXPECT_EQ(NextHandle(E(), 0), 0x100u) << "slot 0 steps over generation 0";
  E().channels[5].generation = 255;
  // In slot 5 the wrap to generation 0 is kept, since the slot byte alone makes the handle
  // nonzero.
  EXPECT_EQ(NextHandle(E(), 5), 0x005u);
}

// A worker that returns 0 ends its voice.
int32_t EndAtOnce(int32_t, int32_t) { return 0; }

std::atomic<int> workerCalls{0};
// Returns the new count, which is never 0, so this worker never ends its voice.
int32_t CountCalls(int32_t, int32_t) { return ++workerCalls; }

TEST_F(ChannelTable, AWorkerRunsOnItsIntervalAndItsZeroEndsOnlyItsOwnVoice) {
  StartOnRender();
  const uint32_t sample = LoadCountingSound(44100);
  CreateResult ended = Play2D(Request(sample));
  CreateResult counted = Play2D(Request(sample));
  {
    std::lock_guard lock(EngineMutex());
    Channel& a = E().channels[static_cast<size_t>(FindChannel(E(), ended.handle))];
    a.worker = &EndAtOnce;
    Channel& b = E().channels[static_cast<size_t>(FindChannel(E(), counted.handle))];
    b.worker = &CountCalls;
    b.workerIntervalMilliseconds = 20;
    // The interval counts from the current clock, so the first call is due only after more than 20
    // ms.
    b.workerLastCallMilliseconds = clockMilliseconds;
  }
  workerCalls = 0;
  // One pass ends the EndAtOnce voice, while the counting worker is not yet due at 0 ms.
  Pass();
  EXPECT_EQ(SlotOf(ended.handle), -1) << "gone after one pass";
  EXPECT_EQ(workerCalls, 0);
  // Eight passes 5 ms apart cover 5 to 40 ms. After the call at 25 ms, the next would need more
  // than 45 ms.
  for (int i = 0; i < 8; ++i) {
    clockMilliseconds += 5;
    Pass();
  }
  EXPECT_EQ(workerCalls, 1) << "40 ms at an interval of 20: called once the 20 had been exceeded, at 25";
}

TEST_F(ChannelTable, AFar3DVoiceIsMutedAndGetsItsVolumeBackWhenTheListenerReturns) {
  StartOnRender();
  VoiceRequest request = Request(LoadCountingSound(44100));
  request.position = engine::Vector3{0, 0, 0};
  request.maxDistance = 10.0f;
  request.volumePercent = 50;
  CreateResult voice = Play3D(request);
  ASSERT_TRUE(voice.Succeeded());
  auto deviceVolume = [&] {
    // v starts at 1, a value neither expectation accepts, so a read that fails to set it shows.
    int32_t v = 1;
    std::lock_guard lock(EngineMutex());
    EXPECT_TRUE(VoiceGetVolume(E(), FindChannel(E(), voice.handle), v));
    return v;
  };
  // 10.5 is beyond maxDistance 10, so the pass mutes the voice to -10000.
  E().listenerParameters.vPosition = {10.5f, 0, 0};
  Pass();
  EXPECT_EQ(deviceVolume(), -10000);
  E().listenerParameters.vPosition = {0, 9.5f, 0};
  // At 9.5 the voice is back in reach and gets the device volume for 50 percent.
  Pass();
  EXPECT_EQ(deviceVolume(), VolumeToDevice(50));
}

TEST_F(ChannelTable, A3DVoiceBeyondReachOrWithoutAPositionIsNotCreated) {
  StartOnRender();
  VoiceRequest request = Request(0xFFFFu);  // names no sample: the distance test comes first
  request.position = engine::Vector3{0, 0, 20};
  request.maxDistance = 10.0f;
  // Position 20 is beyond reach 10, so creation fails as CreateChannel before the sample is looked
  // at.
  EXPECT_EQ(Play3D(request).failure, CreateFailure::CreateChannel);
  request.position.reset();
  EXPECT_EQ(Play3D(request).failure, CreateFailure::InvalidParam);
  request.position = engine::Vector3{0, 0, 5};
  // Within reach, the missing sample is found last and reported as SampleBad.
  EXPECT_EQ(Play3D(request).failure, CreateFailure::SampleBad);
}

TEST_F(ChannelTable, VolumesOutsideTheCurveAreClampedIntoIt) {
  StartOnRender();
  const uint32_t sample = LoadCountingSound(1000);
  // -5 clamps to -10000, and both 300 and 255 clamp to 0 hundredths of a dB.
  for (auto [given, expected] : {std::pair{-5, -10000}, std::pair{300, 0}, std::pair{255, 0}}) {
    VoiceRequest r = Request(sample, 0);
    r.volumePercent = given;
    CreateResult voice = Play2D(r);
    ASSERT_TRUE(voice.Succeeded());
    EXPECT_EQ(Slot(voice.handle).settings.volumeHundredthsDb, expected) << given;
  }
}

TEST_F(ChannelTable, ARefusedStepOfCreationFreesTheSlotAndReportsItsFailure) {
  struct Case {
    ScriptedOp refused;
    CreateFailure expected;
  };
  // Each device operation of creation is refused in turn. Only a refused buffer creation reports
  // CreateChannel; the others report SetChannelParam.
  for (const Case c : {Case{ScriptedOp::CreateSecondaryBuffer, CreateFailure::CreateChannel},
                       Case{ScriptedOp::Lock, CreateFailure::SetChannelParam},
                       Case{ScriptedOp::SetVolume, CreateFailure::SetChannelParam},
                       Case{ScriptedOp::SetPan, CreateFailure::SetChannelParam},
                       Case{ScriptedOp::Play, CreateFailure::SetChannelParam}}) {
    SCOPED_TRACE(static_cast<int>(c.refused));
    // The library and engine are reset between cases, so driver_ and the slots start fresh each
    // time.
    ResetLibraryAndEngine();
    StartOnScripted();
    const uint32_t sample = LoadCountingSound(1000);
    Refuse(c.refused);
    EXPECT_EQ(Play2D(Request(sample)).failure, c.expected);
    // After the failure, no slot may stay taken.
    for (const Channel& channel : E().channels) EXPECT_TRUE(channel.IsFree());
    Refuse(c.refused, false);
    // With the refusal lifted, the same play succeeds, so the failure left nothing behind.
    EXPECT_TRUE(Play2D(Request(sample)).Succeeded());
  }
}

TEST_F(ChannelTable, RefusedPauseAndStopLeaveTheStateAsItWas) {
  StartOnScripted();
  CreateResult voice = Play2D(Request(LoadCountingSound(1000)));
  ASSERT_TRUE(voice.Succeeded());
  const int32_t slot = SlotOf(voice.handle);
  std::lock_guard lock(EngineMutex());
  // Refusing the device Stop operation makes both pausing and stopping fail.
  Refuse(ScriptedOp::Stop);
  EXPECT_FALSE(VoicePause(E(), slot, 1));
  EXPECT_FALSE(VoiceStop(E(), slot));
  // The voice keeps playing under its original handle.
  EXPECT_EQ(E().channels[slot].State(), status::kPlaying);
  EXPECT_EQ(E().channels[slot].handle, voice.handle);
  Refuse(ScriptedOp::Stop, false);
  EXPECT_FALSE(VoicePause(E(), slot, 0)) << "resuming a voice that is not paused";
  EXPECT_TRUE(VoicePause(E(), slot, 1));
  EXPECT_EQ(E().channels[slot].State(), status::kPaused);
}

// Restoring the lost buffer is refused first, then allowed on the next pass.
TEST_F(ChannelTable, ALostBufferIsRestoredAndOneThatCannotBeYetIsTriedAgainWithoutHoldingThePass) {
  StartOnScripted();
  CreateResult voice = Play2D(Request(LoadCountingSound(44100)));
  ASSERT_TRUE(voice.Succeeded());
  platform::ScriptedBuffer* buffer = BufferOf(voice.handle);
  buffer->lost = true;
  Refuse(ScriptedOp::Restore);
  Pass();
  // A refused restore leaves the buffer lost but keeps the voice in its slot for the next pass.
  EXPECT_TRUE(buffer->lost);
  EXPECT_GE(SlotOf(voice.handle), 0) << "the voice waits for its buffer";
  Refuse(ScriptedOp::Restore, false);
  Pass();
  EXPECT_FALSE(buffer->lost);
  EXPECT_EQ(Slot(voice.handle).State(), status::kPlaying);
  // After the restore, the voice plays again and its poll is marked as succeeded.
  EXPECT_TRUE(Slot(voice.handle).Has(status::kPollSucceeded));
}

TEST_F(ChannelTable, AVoiceWhoseStatusCannotBeReadIsEndedByThePass) {
  StartOnScripted();
  CreateResult voice = Play2D(Request(LoadCountingSound(44100)));
  Refuse(ScriptedOp::GetStatus);
  // With GetStatus refused, a single pass frees the slot.
  Pass();
  EXPECT_EQ(SlotOf(voice.handle), -1);
}

}  // namespace
}  // namespace tavrik::testing
