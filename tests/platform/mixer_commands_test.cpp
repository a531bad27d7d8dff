// Engine commands that arrive while a render pass is in flight: the pass
// writes back what it computed from its snapshot, and must never overwrite
// the state a newer command set. The mixer's pass hook runs the commands at
// the exact point between mixing and write-back, so no timing is involved.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/mixer_device.h"
#include "render_fixture.h"

namespace tavrik::platform::testing {
namespace {

class MixerCommandsTest : public RenderFixture {
 protected:
  Mixer& GetMixer() { return dynamic_cast<MixerDevice&>(*device_).Core()->GetMixer(); }

  void TearDown() override { GetMixer().SetPassHookForTesting(nullptr); }

  static uint32_t Status(SoundBuffer& buffer) {
    uint32_t status = 0;
    EXPECT_EQ(buffer.GetStatus(&status), kDsOk);
    return status;
  }

  // Runs command once, in the next pass only.
  void RunInNextPass(std::function<void()> command) {
    auto pending = std::make_shared<std::function<void()>>(std::move(command));
    GetMixer().SetPassHookForTesting([pending] {
      if (*pending) std::exchange(*pending, nullptr)();
    });
  }
};

// A one-shot mono buffer at the output rate whose last frame is mixed in the
// next pass; the command arrives during that pass.
TEST_F(MixerCommandsTest, CommandDuringAOneShotVoicesLastPassIsKept) {
  constexpr uint32_t kFrames = 300;
  constexpr uint32_t kStartFrame = 100;  // 200 frames left: the next 256-frame pass ends the sound
  struct Case {
    const char* name;
    std::function<void(SoundBuffer&)> command;
    uint32_t status;             // after the pass
    int64_t cursorFrame;         // after the pass; -1: not checked
  };
  const Case cases[] = {
      {"no command: the voice ends", [](SoundBuffer&) {}, 0, 0},
      {"Play looping: it goes on looping", [](SoundBuffer& b) { EXPECT_EQ(b.Play(DSBPLAY_LOOPING), kDsOk); },
       DSBSTATUS_PLAYING | DSBSTATUS_LOOPING, -1},
      {"SetCurrentPosition: it goes on from there",
       [](SoundBuffer& b) { EXPECT_EQ(b.SetCurrentPosition(10 * 2), kDsOk); }, DSBSTATUS_PLAYING, 10},
      {"Stop: it stays stopped", [](SoundBuffer& b) { EXPECT_EQ(b.Stop(), kDsOk); }, 0, -1},
      {"Stop then Play: it plays",
       [](SoundBuffer& b) {
         EXPECT_EQ(b.Stop(), kDsOk);
         EXPECT_EQ(b.Play(0), kDsOk);
       },
       DSBSTATUS_PLAYING, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto buffer = MakeBuffer(Constant(kFrames, 16000), 48000, 1);
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->SetCurrentPosition(kStartFrame * 2), kDsOk);
    ASSERT_EQ(buffer->Play(0), kDsOk);
    SoundBuffer* raw = buffer.get();
    RunInNextPass([raw, &c] { c.command(*raw); });
    Render(Mixer::kPassFrames);
    EXPECT_EQ(Status(*buffer), c.status);
    if (c.cursorFrame >= 0) {
      EXPECT_EQ(PlayCursor(*buffer), c.cursorFrame * 2);
    }
    // A voice still playing is heard in the next pass.
    if (c.status & DSBSTATUS_PLAYING) {
      const std::vector<float> next = Render(Mixer::kPassFrames).left;
      EXPECT_GT(*std::max_element(next.begin(), next.end()), 0.4f);
    }
  }
}

// A game that calls Play on a playing looping voice every update must not
// hold its cursor back: a command that does not move the cursor leaves the
// pass's new position in force.
TEST_F(MixerCommandsTest, PlayOnAPlayingVoiceEveryPassDoesNotHoldItsCursor) {
  constexpr uint32_t kFrames = 4096;
  auto buffer = MakeBuffer(Constant(kFrames, 1000), 48000, 1);
  ASSERT_TRUE(buffer);
  ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), kDsOk);
  SoundBuffer* raw = buffer.get();
  GetMixer().SetPassHookForTesting([raw] {
    EXPECT_EQ(raw->Play(DSBPLAY_LOOPING), kDsOk);
    EXPECT_EQ(raw->SetVolume(-100), kDsOk);
  });
  Render(3 * Mixer::kPassFrames);
  EXPECT_EQ(PlayCursor(*buffer), 3 * Mixer::kPassFrames * 2);
}

// A voice that was resampled reports the frame before its position (the
// interpolator still reads it); a cursor the engine has just set is reported
// as set, playing or not.
TEST_F(MixerCommandsTest, CursorReadsBackAsSetAfterResampling) {
  auto buffer = MakeBuffer(Constant(4096, 1000), 44100, 1);
  ASSERT_TRUE(buffer);
  ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), kDsOk);
  Render(Mixer::kPassFrames);
  for (bool playing : {true, false}) {
    SCOPED_TRACE(playing ? "playing" : "stopped");
    if (!playing) {
      ASSERT_EQ(buffer->Stop(), kDsOk);
    }
    ASSERT_EQ(buffer->SetCurrentPosition(1000 * 2), kDsOk);
    EXPECT_EQ(PlayCursor(*buffer), 1000u * 2);
  }
}

// The usual way to reuse a buffer: Stop, Lock the whole of it, write a new
// sound. A pass that took the voice before the Stop may still be reading its
// data, so Lock on a stopped buffer returns only once that pass is done.
TEST_F(MixerCommandsTest, LockAfterStopWaitsForThePassStillReadingTheBuffer) {
  auto buffer = MakeBuffer(Constant(4096, 1000), 48000, 1);
  ASSERT_TRUE(buffer);
  ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), kDsOk);
  std::atomic<bool> inPass{false};
  std::atomic<bool> lockReturned{false};
  bool lockReturnedDuringPass = false;
  RunInNextPass([&] {
    inPass = true;
    // Long enough for an unwaiting Lock to return many times over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (!lockReturned && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    lockReturnedDuringPass = lockReturned;
  });
  std::thread renderThread([this] { driver_->Render(Mixer::kPassFrames); });
  while (!inPass) std::this_thread::yield();
  EXPECT_EQ(buffer->Stop(), kDsOk);
  void* region = nullptr;
  uint32_t bytes = 0;
  EXPECT_EQ(buffer->Lock(0, 4096 * 2, &region, &bytes), kDsOk);
  lockReturned = true;
  renderThread.join();
  EXPECT_FALSE(lockReturnedDuringPass);
  EXPECT_EQ(buffer->Unlock(region, bytes), kDsOk);
}

// A refill that comes late writes a half the mixer may be reading: what is
// written while the voice plays reaches the mix all at once, at Unlock.
TEST_F(MixerCommandsTest, ARegionWrittenWhileTheVoicePlaysReachesTheMixWholeAtUnlock) {
  constexpr uint32_t kFrames = 1024;
  auto buffer = MakeBuffer(Constant(kFrames, 8000), 48000, 1);
  ASSERT_TRUE(buffer);
  ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), kDsOk);
  const float before = SettledMean(Render(256).left);
  ASSERT_GT(before, 0.05f);

  void* region = nullptr;
  uint32_t bytes = 0;
  ASSERT_EQ(buffer->Lock(0, kFrames * 2, &region, &bytes), kDsOk);
  EXPECT_EQ(static_cast<const int16_t*>(region)[kFrames - 1], 8000) << "the region holds what the buffer holds";
  std::fill_n(static_cast<int16_t*>(region), kFrames / 2, int16_t{16000});
  void* second = nullptr;
  uint32_t secondBytes = 0;
  EXPECT_FALSE(Succeeded(buffer->Lock(0, 2, &second, &secondBytes))) << "one region out at a time";
  const StereoFrames during = Render(512);
  for (float sample : during.left) ASSERT_NEAR(sample, before, 1e-3f) << "a half-written region was mixed";

  std::fill_n(static_cast<int16_t*>(region) + kFrames / 2, kFrames / 2, int16_t{16000});
  ASSERT_EQ(buffer->Unlock(region, bytes), kDsOk);
  EXPECT_NEAR(SettledMean(Render(512).left), 2.0f * before, 2e-3f);
  EXPECT_EQ(buffer->Unlock(region, bytes), kDsErrInvalidParam) << "nothing is out any more";
}

}  // namespace
}  // namespace tavrik::platform::testing
