// Moving every live voice to a new device buffer with its state, position and
// settings, and what a failed rebuild leaves.
#include <algorithm>

#include "engine_fixture.h"
#include "engine/device_rebuild.h"
#include "engine/engine_device.h"

namespace tavrik::testing {
namespace {

using namespace tavrik::engine;

// Adds nothing to the engine fixture: update passes run only when a test calls Pass or PlayFor,
// and the clock moves only when PlayFor advances it.
class DeviceRebuild : public EngineTest {};

TEST_F(DeviceRebuild, EveryVoiceKeepsItsStatePositionAndSettings) {
  // The render driver produces output only when the test renders it, so frame positions below are
  // exact.
  UseRenderDriver();
  ASSERT_EQ(Start(), StartFailure::None);
  VoiceRequest request = Request(LoadCountingSound(44100));
  request.volumePercent = 60;
  request.pan = 30;
  request.frequencyHz = 44100;
  const CreateResult playing = Play2D(request);
  const CreateResult paused = Play2D(request);
  // A start flag of 0 leaves the voice prepared, which the table below expects to come through the
  // rebuild at position 0.
  const CreateResult prepared = Play2D(Request(LoadCountingSound(20000), 0));
  // Starts, loops and lasts 3000 frames, so its position wraps: after 13000 frames it is at 13000
  // % 3000 = 1000.
  VoiceRequest looping3D = Request(LoadCountingSound(3000), 1, 1);
  looping3D.position = engine::Vector3{1, 2, 3};
  looping3D.maxDistance = 50;
  const CreateResult voice3D = Play3D(looping3D);
  ASSERT_TRUE(playing.Succeeded() && paused.Succeeded() && prepared.Succeeded() && voice3D.Succeeded());

  // Every started voice reaches 12000 here, before the pause.
  PlayFor(12000);
  {
    std::lock_guard lock(EngineMutex());
    ASSERT_TRUE(VoicePause(E(), FindChannel(E(), paused.handle), 1));
  }
  PlayFor(1000);  // playing and the 3D voice at 13000; paused at 12000

  std::lock_guard lock(EngineMutex());
  // Copies the 3D parameters before the rebuild so the memcmp below can show they came through
  // byte for byte.
  const platform::DS3DBUFFER parameters3D = E().channels[SlotOf(voice3D.handle)].settings.parameters3D;
  // Changes the engine's 2D hardware flag before the rebuild; every check below still expects each
  // voice's state and position to be kept.
  E().useHardware2D = 1;
  // The lock from the line above stays held for the rest of the test, so the voice calls below run
  // under it.
  ASSERT_TRUE(RebuildDevice(E(), std::nullopt));

  struct Expect {
    uint32_t handle;
    uint32_t state;
    uint32_t position;
  };
  // Paused stops at 12000 because it was paused before the last 1000 frames, and prepared never
  // moved from 0.
  for (const Expect e : {Expect{playing.handle, status::kPlaying, 13000}, Expect{paused.handle, status::kPaused, 12000},
                         Expect{prepared.handle, status::kPrepared, 0},
                         Expect{voice3D.handle, status::kPlaying, 13000 % 3000}}) {
    const int32_t slot = FindChannel(E(), e.handle);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(E().channels[slot].State(), e.state);
    uint32_t position = 0;
    ASSERT_TRUE(VoiceGetPlayPosition(E(), slot, position));
    EXPECT_EQ(position, e.position);
  }
  const int32_t slot = FindChannel(E(), playing.handle);
  int32_t volume = 0, pan = 0, frequency = 0;
  ASSERT_TRUE(VoiceGetVolume(E(), slot, volume) && VoiceGetPan(E(), slot, pan) && VoiceGetFrequency(E(), slot, frequency));
  // The volume is checked against the channel's stored hundredths-of-a-decibel value, not the
  // requested 60 percent, so the getter must read back what the channel holds.
  EXPECT_EQ(volume, E().channels[slot].settings.volumeHundredthsDb);
  EXPECT_EQ(pan, 30);
  EXPECT_EQ(frequency, 44100);
  EXPECT_EQ(std::memcmp(&E().channels[SlotOf(voice3D.handle)].settings.parameters3D, &parameters3D,
                        sizeof parameters3D),
            0);
  EXPECT_EQ(E().channels[SlotOf(voice3D.handle)].bufferFrames, 3000u) << "a static 3D buffer holds the whole sound";

  // Only the paused voice is left heard: it resumes where it was.
  VoiceRelease(E(), FindChannel(E(), playing.handle));
  // With two voices released and prepared still unstarted, the paused voice is the only one
  // rendered.
  VoiceRelease(E(), FindChannel(E(), voice3D.handle));
  const int32_t pausedSlot = FindChannel(E(), paused.handle);
  // These settings let the left channel carry the sound's samples unchanged, which the exact
  // comparison below needs.
  ASSERT_TRUE(VoiceSetVolume(E(), pausedSlot, 0) && VoiceSetPan(E(), pausedSlot, 50));
  ASSERT_TRUE(VoicePause(E(), pausedSlot, 0));
  std::vector<int16_t> out = RenderLeft(2000);
  for (uint32_t i = 0; i < 2000; ++i) ASSERT_EQ(out[i], CountingSample(12000 + i)) << "resumed from 12000, at " << i;
}

TEST_F(DeviceRebuild, AFailedRebuildLeavesVoicesWithoutBuffersThatTheNextPassFrees) {
  platform::ScriptedDeviceSpec second = PlainDevice("Second");
  second.identifier = platform::Guid{2, 0, 0, {}};
  // The second device refuses to make its primary buffer, so a rebuild onto it fails part way.
  second.refused.insert(platform::ScriptedOp::CreatePrimaryBuffer);
  platform::ScriptedDriver& driver = UseDevices({PlainDevice("First"), second});
  ASSERT_EQ(Start(), StartFailure::None);
  const CreateResult voice = Play2D(Request(LoadCountingSound(44100)));
  ASSERT_TRUE(voice.Succeeded());
  {
    std::lock_guard lock(EngineMutex());
    // Points the engine at the second device before the rebuild that targets it by identifier.
    E().deviceIndex = 1;
    EXPECT_FALSE(RebuildDevice(E(), second.identifier));
    EXPECT_FALSE(E().HasDevice());
    // Neither device stays open after the failure: the first was closed when the rebuild began and
    // the second was not kept.
    EXPECT_EQ(driver.Device(0).openCount + driver.Device(1).openCount, 0);
    const int32_t slot = FindChannel(E(), voice.handle);
    ASSERT_GE(slot, 0);
    EXPECT_FALSE(E().channels[slot].buffer);
    // Starts at 99 so a getter that wrote nothing would fail the check below.
    uint32_t position = 99;
    EXPECT_TRUE(VoiceGetPlayPosition(E(), slot, position));
    EXPECT_EQ(position, 0u) << "the position it had when it lost its buffer";
  }
  // The pass frees the voice left without a buffer, so its handle no longer finds a slot.
  Pass();
  EXPECT_EQ(SlotOf(voice.handle), -1);
  // With no device open, a new voice fails when its channel is made.
  EXPECT_EQ(Play2D(Request(LoadCountingSound(100))).failure, CreateFailure::CreateChannel);
}

TEST_F(DeviceRebuild, ARebuildWithoutVoicesReopensTheDeviceAndListener) {
  platform::ScriptedDriver& driver = UseDevices({PlainDevice("First")});
  ASSERT_EQ(Start(), StartFailure::None);
  std::lock_guard lock(EngineMutex());
  // Set only in the engine's stored listener parameters; reading z back from the new listener
  // shows the rebuild wrote them to it.
  E().listenerParameters.vPosition = {4, 5, 6};
  ASSERT_TRUE(RebuildDevice(E(), std::nullopt));
  // Exactly one open: the old instance was closed before the new one was opened.
  EXPECT_EQ(driver.Device(0).openCount, 1);
  platform::DS3DLISTENER listener{};
  ASSERT_EQ(E().output.listener->GetAllParameters(&listener), platform::kDsOk);
  EXPECT_EQ(listener.vPosition.z, 6.0f);
  EXPECT_EQ(E().ChannelCount(), 16);
}

// A device that lost its output and took another by itself keeps its voices;
// the update pass writes the device's own line to the log, once.
TEST_F(DeviceRebuild, AnOutputTheDeviceReplacedByItselfIsLoggedOnce) {
  auto& driver = UseDevices({PlainDevice("Card")});
  ASSERT_EQ(Start(), StartFailure::None);
  const std::string notice = "Output \"Headphones\" is gone; playing on the system default";
  {
    std::lock_guard lock(driver.Device(0).mutex);
    // Queued on the scripted device under its own mutex, as if the device itself had reported the
    // change of output.
    driver.Device(0).outputNotices.push_back(notice);
  }
  RunUpdatePassForTests();
  // A second pass logs nothing more, so the notice is taken from the queue and not written again
  // on every pass.
  RunUpdatePassForTests();
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), notice), 1);
}

}  // namespace
}  // namespace tavrik::testing
