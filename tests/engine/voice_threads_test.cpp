// Several caller threads create, steer and stop voices while the real update
// thread runs its passes and a render thread plays the device out.
#include <chrono>
#include <random>
#include <thread>

#include "engine_fixture.h"
#include "engine/volume_curve.h"

namespace tavrik::testing {
namespace {

using namespace tavrik::engine;

class VoiceThreads : public EngineTest {
 protected:
  // withRenderer: a thread also plays the device out, so refills happen
  // while the mixer reads the buffers.
  void CallersRaceTheUpdateThread(bool withRenderer);
};

void VoiceThreads::CallersRaceTheUpdateThread(bool withRenderer) {
  UseRenderDriver();
  SetUpdateThreadModeForTests(UpdateThreadMode::Real);
  platform::SetClockSourceForTests(nullptr);
  EngineSettings settings;
  settings.channelCount = 64;
  settings.bufferSizeMilliseconds = 20;  // short halves: refills on most passes
  ASSERT_EQ(Start(settings), StartFailure::None);
  const uint32_t streamed = LoadCountingSound(44100);
  const uint32_t statics = LoadCountingSound(500);

  std::atomic<bool> running{true};
  // The render thread plays in real time, as an output would: a pass of 256
  // frames every 5.8 ms. Faster, it would run past the halves the update
  // thread has refilled and read what a late refill is writing.
  std::thread renderer([&] {
    auto next = std::chrono::steady_clock::now();
    while (running && withRenderer) {
      render_->Render(256);
      next += std::chrono::microseconds(256 * 1000000 / 44100);
      std::this_thread::sleep_until(next);
    }
  });

  std::atomic<int> lostVoices{0};
  std::atomic<int> created{0};
  auto caller = [&](unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> mine;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      ASSERT_TRUE(EngineLock());
      Engine& engine = TheEngine();
      const unsigned action = random() % 6;
      if (mine.size() < 6 && action <= 1) {
        VoiceRequest request;
        request.sample = random() % 2 ? streamed : statics;
        request.loop = 1;
        request.start = 1;
        CreateResult r;
        if (action == 0) {
          r = CreateVoice2D(engine, request);
        } else {
          request.position = engine::Vector3{1, 0, 0};
          request.maxDistance = 100;
          r = CreateVoice3D(engine, request);
        }
        if (r.Succeeded()) {
          mine.push_back(r.handle);
          ++created;
        }
      } else if (!mine.empty()) {
        const size_t pick = random() % mine.size();
        const int32_t slot = FindChannel(engine, mine[pick]);
        if (slot >= 0) {
          switch (action) {
            case 2: (void)VoicePause(engine, slot, engine.channels[slot].State() == status::kPlaying); break;
            case 3: (void)VoiceSetVolume(engine, slot, VolumeToDevice(static_cast<int32_t>(random() % 101))); break;
            case 4: (void)VoiceSetPlayPosition(engine, slot, random() % 400); break;
            default:
              (void)VoiceStop(engine, slot);
              mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(pick));
              break;
          }
        }
      }
      for (uint32_t handle : mine)
        if (FindChannel(engine, handle) < 0) ++lostVoices;
      EngineUnlock();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  };
  std::vector<std::thread> callers;
  for (unsigned i = 0; i < 4; ++i) callers.emplace_back(caller, 17 + i);
  for (std::thread& t : callers) t.join();

  {
    std::lock_guard lock(EngineMutex());
    CloseEngine(E(), 0);  // ends the update thread: returns only once no pass can run
  }
  running = false;
  renderer.join();
  EXPECT_EQ(lostVoices, 0);
  EXPECT_GT(created, 20);
  EXPECT_FALSE(E().updater);
}

TEST_F(VoiceThreads, CallersRaceTheUpdateThread) { CallersRaceTheUpdateThread(false); }

// With a render thread mixing what the update thread writes into the halves
// the cursor has left.
TEST_F(VoiceThreads, CallersRaceTheUpdateThreadWhileTheDevicePlays) { CallersRaceTheUpdateThread(true); }

}  // namespace
}  // namespace tavrik::testing
