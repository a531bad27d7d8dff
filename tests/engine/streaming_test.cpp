// Static and streaming voices on the render-on-demand driver: what the
// output holds frame by frame, when a stream ends, looping ranges, play
// positions and ranges.
#include <cmath>

#include "engine_fixture.h"

namespace tavrik::testing {
namespace {

using namespace tavrik::engine;

// Two halves, 17640 frames, are also the length below which a sound gets a static buffer.
constexpr uint32_t kHalfFrames = 8820;  // 200 ms at 44100 Hz

class Streaming : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Every test starts the engine on the render driver, so each frame heard is one the test
    // rendered.
    UseRenderDriver();
    ASSERT_EQ(Start(), StartFailure::None);
  }

  // Frames of out that differ from the counting sound played from firstFrame.
  static size_t Mismatches(const std::vector<int16_t>& out, size_t from, size_t count, uint32_t firstFrame) {
    // Counts the frames that differ instead of asserting on each, so one EXPECT reports the total.
    size_t wrong = 0;
    for (size_t i = 0; i < count; ++i)
      if (out[from + i] != CountingSample(firstFrame + static_cast<uint32_t>(i))) ++wrong;
    return wrong;
  }
};

TEST_F(Streaming, ASoundShorterThanTwoHalvesGetsAStaticBufferOfItsOwnLength) {
  struct Case {
    uint32_t frames;
    bool streaming;
    uint32_t bufferFrames;
  };
  // 17639 is below two halves and stays static at its own length; 17640 streams in a 17640-frame
  // buffer; 100000 also streams, its buffer capped at 17640.
  for (const Case c : {Case{17639, false, 17639}, Case{17640, true, 17640}, Case{100000, true, 17640}}) {
    SCOPED_TRACE(c.frames);
    // A start flag of 0 keeps each voice prepared, so only the buffer it was given is checked.
    CreateResult voice = Play2D(Request(LoadCountingSound(c.frames), 0));
    ASSERT_TRUE(voice.Succeeded());
    const Channel& channel = Slot(voice.handle);
    EXPECT_EQ(channel.Has(status::kStreaming), c.streaming);
    EXPECT_EQ(channel.bufferFrames, c.bufferFrames);
    // A 16-bit stereo frame is 4 bytes.
    EXPECT_EQ(channel.BytesPerFrame(), 4u) << "a mono sound gets a stereo buffer";
  }
  CreateResult voice3D = [&] {
    VoiceRequest r = Request(LoadCountingSound(1000, 2), 0);
    r.position = engine::Vector3{0, 0, 1};
    r.maxDistance = 100;
    return Play3D(r);
  }();
  ASSERT_TRUE(voice3D.Succeeded());
  // One 16-bit mono frame is 2 bytes.
  EXPECT_EQ(Slot(voice3D.handle).BytesPerFrame(), 2u) << "a stereo sound gets a mono 3D buffer";
}

TEST_F(Streaming, AStreamPlaysEveryFrameThenStopsWithinOneHalfAndIsFreedOnePassLater) {
  const uint32_t length = 44100;
  CreateResult voice = Play2D(Request(LoadCountingSound(length)));
  ASSERT_TRUE(voice.Succeeded());
  const int32_t slot = SlotOf(voice.handle);

  std::vector<int16_t> out;
  size_t stoppedAt = 0;
  // Three halves past the end give room for the stop and for the pass that frees the voice.
  while (out.size() < length + 3 * kHalfFrames) {
    std::vector<int16_t> part = RenderLeft(220);
    out.insert(out.end(), part.begin(), part.end());
    Pass();
    if (stoppedAt == 0 && E().channels[slot].State() == status::kStopped) {
      stoppedAt = out.size();
      Pass();
      EXPECT_EQ(SlotOf(voice.handle), -1) << "freed on the pass after the stop";
      // The slot index taken before the stop is still used, because the handle no longer finds it.
      EXPECT_TRUE(E().channels[slot].IsFree());
    }
  }
  EXPECT_EQ(Mismatches(out, 0, length, 0), 0u);
  ASSERT_NE(stoppedAt, 0u) << "the stream never stopped";
  EXPECT_GT(stoppedAt, length);
  // The stop may come up to one half after the end, plus one 220-frame render step before the pass
  // that sees it.
  EXPECT_LE(stoppedAt, length + kHalfFrames + 220);
  for (size_t i = length; i < stoppedAt; ++i) ASSERT_EQ(out[i], 0) << "silence after the last frame, at " << i;
}

TEST_F(Streaming, ALoopingRangePlaysWithoutAGap) {
  CreateResult voice = Play2D(Request(LoadCountingSound(44100), 0, 1));
  ASSERT_TRUE(voice.Succeeded());
  {
    std::lock_guard lock(EngineMutex());
    const int32_t slot = FindChannel(E(), voice.handle);
    // The ends are given as 5000 and 1000 and stored in order, giving a 4000-frame range.
    ASSERT_TRUE(VoiceSetFragment(E(), slot, 5000, 1000));
    EXPECT_EQ(E().channels[slot].rangeStartFrames, 1000u);
    EXPECT_EQ(E().channels[slot].rangeEndFrames, 5000u);
    ASSERT_TRUE(VoiceStart(E(), slot));
  }
  // Twelve trips through the range: any gap at a wrap or at a half boundary would break the i %
  // 4000 comparison.
  std::vector<int16_t> out = PlayFor(4000 * 12);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i], CountingSample(1000 + static_cast<uint32_t>(i % 4000))) << "at output frame " << i;
  }
}

TEST_F(Streaming, AStaticLoopingVoiceNeverEnds) {
  // 3000 frames is below two halves, so this looping voice plays from a static buffer.
  CreateResult voice = Play2D(Request(LoadCountingSound(3000), 1, 1));
  ASSERT_TRUE(voice.Succeeded());
  std::vector<int16_t> out = PlayFor(3000 * 5);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], CountingSample(static_cast<uint32_t>(i % 3000)));
  EXPECT_EQ(Slot(voice.handle).State(), status::kPlaying);
}

TEST_F(Streaming, PlayPositionFollowsWhatIsHeard) {
  struct Case {
    uint32_t length;
    bool loop;
  };
  // A plain stream, a looping static sound and a looping stream, since 30000 is more than 17640.
  for (const Case c : {Case{44100, false}, Case{10000, true}, Case{30000, true}}) {
    SCOPED_TRACE(::testing::Message() << c.length << (c.loop ? " looping" : ""));
    CreateResult voice = Play2D(Request(LoadCountingSound(c.length), 1, c.loop));
    ASSERT_TRUE(voice.Succeeded());
    uint32_t heard = 0;
    // The steps sum to 23410, so the 10000-frame loop ends at 3410 and the 30000-frame loop has
    // not wrapped yet.
    for (uint32_t step : {0u, 1000u, 9000u, 9000u, 4410u}) {
      PlayFor(step);
      heard += step;
      uint32_t position = 99;
      std::lock_guard lock(EngineMutex());
      ASSERT_TRUE(VoiceGetPlayPosition(E(), FindChannel(E(), voice.handle), position));
      EXPECT_EQ(position, c.loop ? heard % c.length : heard);
    }
    std::lock_guard lock(EngineMutex());
    // Released so each case starts without the previous case's voice in the mix.
    VoiceRelease(E(), FindChannel(E(), voice.handle));
  }
}

TEST_F(Streaming, PreparedVoicesAreAtZeroAndAPausedVoiceResumesFromAMovedPosition) {
  CreateResult prepared = Play2D(Request(LoadCountingSound(44100), 0));
  CreateResult voice = Play2D(Request(LoadCountingSound(44100)));
  ASSERT_TRUE(prepared.Succeeded() && voice.Succeeded());
  // Held for the rest of the test, including every PlayFor below.
  std::lock_guard lock(EngineMutex());
  uint32_t position = 99;
  ASSERT_TRUE(VoiceGetPlayPosition(E(), FindChannel(E(), prepared.handle), position));
  EXPECT_EQ(position, 0u);
  VoiceRelease(E(), FindChannel(E(), prepared.handle));

  PlayFor(5000);
  const int32_t slot = FindChannel(E(), voice.handle);
  ASSERT_TRUE(VoicePause(E(), slot, 1));
  PlayFor(2000);
  ASSERT_TRUE(VoiceGetPlayPosition(E(), slot, position));
  EXPECT_EQ(position, 5000u) << "a paused voice stays where it was";
  // Moved while paused; after the resume, every frame is checked against the sound from 20000.
  ASSERT_TRUE(VoiceSetPlayPosition(E(), slot, 20000));
  ASSERT_TRUE(VoicePause(E(), slot, 0));
  std::vector<int16_t> out = PlayFor(12000);
  EXPECT_EQ(Mismatches(out, 0, out.size(), 20000), 0u);
}

TEST_F(Streaming, FragmentEndsAreCutToTheLengthAndEqualEndsAreRefused) {
  CreateResult voice = Play2D(Request(LoadCountingSound(44100), 0));
  ASSERT_TRUE(voice.Succeeded());
  std::lock_guard lock(EngineMutex());
  const int32_t slot = FindChannel(E(), voice.handle);
  EXPECT_FALSE(VoiceSetFragment(E(), slot, 100, 100));
  // 50000 and 60000 are both cut to the 44100-frame length, so they become equal and are refused.
  EXPECT_FALSE(VoiceSetFragment(E(), slot, 50000, 60000)) << "both become the length";
  ASSERT_TRUE(VoiceSetFragment(E(), slot, 40000, 90000));
  EXPECT_EQ(E().channels[slot].rangeStartFrames, 40000u);
  EXPECT_EQ(E().channels[slot].rangeEndFrames, 44100u);
  // 40000 + 4100 = 44100 is the range end, so the refill read all of the 4100-frame range.
  EXPECT_EQ(E().channels[slot].readPositionFrames, 40000u + 4100u) << "moved into the range and refilled";
}

TEST_F(Streaming, APositionPastTheEndPlaysSilenceInsteadOfReadingPastTheSound) {
  CreateResult voice = Play2D(Request(LoadCountingSound(44100)));
  ASSERT_TRUE(voice.Succeeded());
  {
    std::lock_guard lock(EngineMutex());
    // 50000 is past the 44100-frame sound.
    ASSERT_TRUE(VoiceSetPlayPosition(E(), FindChannel(E(), voice.handle), 50000));
  }
  std::vector<int16_t> out = PlayFor(kHalfFrames);
  for (int16_t s : out) ASSERT_EQ(s, 0);
}

TEST_F(Streaming, ARepositionedStreamThatHadEndedPlaysItsLastHalfAgain) {
  const uint32_t length = 40000;
  CreateResult voice = Play2D(Request(LoadCountingSound(length)));
  ASSERT_TRUE(voice.Succeeded());
  const int32_t slot = SlotOf(voice.handle);
  // Rendering 2000 frames past the end lets the stream write its end.
  PlayFor(length + 2000);  // the end has been written once
  ASSERT_TRUE(E().channels[slot].endMark);
  {
    std::lock_guard lock(EngineMutex());
    // 40000 - 3 × 8820 = 13540, so the three halves rendered below reach exactly the end of the
    // sound.
    ASSERT_TRUE(VoiceSetPlayPosition(E(), slot, length - 3 * kHalfFrames));
  }
  std::vector<int16_t> out = PlayFor(3 * kHalfFrames);
  EXPECT_EQ(Mismatches(out, 0, out.size(), length - 3 * kHalfFrames), 0u);
}

TEST_F(Streaming, UnloadingTheSampleLeavesAPlayingVoiceItsSound) {
  const uint32_t sample = LoadCountingSound(44100);
  CreateResult voice = Play2D(Request(sample));
  ASSERT_TRUE(voice.Succeeded());
  PlayFor(1000);
  sample::Unload(sample);
  // The store no longer finds the sample, yet the voice that is playing keeps its sound.
  EXPECT_EQ(sample::Find(sample), nullptr);
  std::vector<int16_t> out = PlayFor(30000);
  // After 1000 frames played before the unload, the following 30000 continue from frame 1000 with
  // no frame missing.
  EXPECT_EQ(Mismatches(out, 0, out.size(), 1000), 0u);
}

}  // namespace
}  // namespace tavrik::testing
