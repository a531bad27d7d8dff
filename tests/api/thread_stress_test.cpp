// Eight caller threads make mixed calls (plays 2D, 3D and streamed, steering,
// stops, listener moves, loads and unloads, a device switch now and then)
// while the update thread runs its passes, a render thread plays the device
// out in real time and workers call back into the library from the update
// thread. No call may hang (a watchdog ends the program rather than let CI
// wait), every result must be one the call can give, no voice a caller still
// holds may vanish, and once everything is stopped the channel table is empty
// and every handle answers "not found".
//
// TAVRIK_STRESS_CALLS sets the calls per thread (default 1500: a few seconds,
// also under ThreadSanitizer).
#include <gtest/gtest.h>
#include <tavrik/tavrik.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../source/wave_bytes.h"
#include "engine/engine.h"
#include "library_fixture.h"
#include "platform/driver_registry.h"
#include "platform/render_driver.h"

namespace tavrik::testing {
namespace {

constexpr int kCallerThreads = 8;
// The largest table: voices a caller stopped keep their slots until the
// update thread's next pass frees them, and under this load passes come
// late; the table must not fill with held and stopped held voices.
constexpr int32_t kChannelSlots = 256;
// Each caller holds at most this many looping voices, at a priority above
// every other voice, so that no play takes the slot of a held one: a held
// looping voice that answers "not found" is a lost voice.
constexpr size_t kHeldVoicesPerThread = 2;
// Voices that end by themselves (they do not loop, or a worker ends them) and
// may lose their slots to newer plays. A caller steers the latest few and
// never stops them: once its voice has ended, a handle may after 256 reuses
// of the slot name another caller's voice (the handle's generation has eight
// bits).
constexpr size_t kPassingVoicesPerThread = 2;
constexpr std::chrono::microseconds kPauseBetweenCalls{500};

uint64_t CallsPerThread() {
  const char* given = std::getenv("TAVRIK_STRESS_CALLS");
  const long long calls = given != nullptr ? std::atoll(given) : 0;
  return calls > 0 ? static_cast<uint64_t>(calls) : 1500;
}

// Mono 16-bit noise-like samples: frames long, at rateHz.
test::Bytes WaveOf(uint32_t frames, uint32_t rateHz, uint32_t seed) {
  std::vector<int16_t> samples(frames);
  std::minstd_rand random(seed);
  for (int16_t& s : samples) s = static_cast<int16_t>(random() % 20000 - 10000);
  test::Bytes data(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    data[2 * i] = static_cast<uint8_t>(samples[i]);
    data[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
  }
  return test::PcmWave(1, rateHz, 16, data);
}

void WriteFile(const std::string& name, const test::Bytes& bytes) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::atomic<uint64_t> g_channelWorkerCalls{0};
std::atomic<uint64_t> g_listenerWorkerCalls{0};
std::atomic<uint64_t> g_workerSurprises{0};
// Calls made so far by all callers: a stuck run and a slow one differ here.
std::atomic<uint64_t> g_callsMade{0};

// Runs on the update thread, inside its pass: steers its own voice through
// the exports. Param 1 ends the voice after a few calls; 0 keeps it.
int32_t ChannelWorker(int32_t channel, int32_t param) {
  const uint64_t call = ++g_channelWorkerCalls;
  const int32_t volume = TAVRIK_Channel_GetVolume(channel);
  if (volume < 0 && volume != TAVRIK_ERROR_CHANNEL_NOT_FOUND) ++g_workerSurprises;
  const int32_t set = TAVRIK_Channel_SetVolume(channel, static_cast<int32_t>(call % 101));
  if (set != 1 && set != TAVRIK_ERROR_CHANNEL_NOT_FOUND) ++g_workerSurprises;
  return param == 1 && call % 4 == 0 ? 0 : 1;
}

int32_t ListenerWorker(int32_t) {
  const uint64_t call = ++g_listenerWorkerCalls;
  const Vector3 position{static_cast<float>(call % 7), 0.0f, static_cast<float>(call % 5)};
  if (TAVRIK_Listener_SetPosition(&position) != 1) ++g_workerSurprises;
  ChannelsInfo info{};
  if (TAVRIK_GetChannelsInfo(&info) != 1) ++g_workerSurprises;
  return 1;
}

// What one caller saw.
struct CallerReport {
  uint64_t calls = 0;
  uint64_t voicesPlayed = 0;
  uint64_t deviceSwitches = 0;
  uint64_t loads = 0;
  std::vector<std::string> surprises;  // the first few results no call should give
  std::vector<int32_t> handlesSeen;    // every voice handle it was given
};

class ApiStressThreads : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    render_ = std::make_shared<platform::RenderDriver>();
    platform::InstallDriver(render_);
  }

  void MixedCallsFromEightThreads(bool resampling);

  std::shared_ptr<platform::RenderDriver> render_;
};

class Caller {
 public:
  // resampling: voices play at rates other than the device's (their sounds'
  // own rates, steered frequencies, Doppler shifts); otherwise every voice
  // plays at the device's 44100 Hz.
  Caller(int index, uint64_t calls, const std::vector<int32_t>& shared, bool resampling, CallerReport& report)
      : index_(index),
        calls_(calls),
        shared_(shared),
        resampling_(resampling),
        report_(report),
        random_(1000u + static_cast<unsigned>(index)) {}

  void Run() {
    for (uint64_t call = 0; call < calls_; ++call) {
      Step();
      ++g_callsMade;
      // A game calls from its frame loops, not in a tight spin. Callers that
      // never let go of the engine lock starve the update thread (it waits
      // at most 5 ms for the lock, then skips its pass), and a refill that
      // comes after the play cursor has run into its half writes what the
      // mixer is reading.
      std::this_thread::sleep_for(kPauseBetweenCalls);
    }
    report_.calls = calls_;
  }

 private:
  // A result outside the allowed set is a surprise: the first ten are kept.
  void Expect(const char* what, int32_t result, std::initializer_list<int32_t> allowed, bool positiveOk = false) {
    if (positiveOk && result > 0) return;
    for (int32_t a : allowed) {
      if (result == a) return;
    }
    if (report_.surprises.size() < 10) {
      report_.surprises.push_back(std::string(what) + " gave " + std::to_string(result));
    }
  }

  // A voice this caller holds and never let end: it must be there.
  void ExpectHeldLive(int32_t handle) {
    const int32_t status = TAVRIK_Channel_Status(handle);
    Expect("status of a held looping voice", status, {1, 2, 3});
  }

  int32_t PickShared() { return shared_[random_() % shared_.size()]; }

  void Play() {
    const bool held = held_.size() < kHeldVoicesPerThread && random_() % 2 == 0;
    if (!held && passing_.size() >= kPassingVoicesPerThread) passing_.erase(passing_.begin());
    const int32_t sample = own_ != 0 && random_() % 3 == 0 ? own_ : PickShared();
    const int32_t loop = held ? 1 : 0;
    const int32_t group = index_ + 1;
    // A held voice outranks every passing one, so no play takes its slot.
    const int32_t priority = held ? 1 : 0;
    int32_t handle;
    const Vector3 position{static_cast<float>(random_() % 10), 0.0f, 1.0f};
    const Vector3 velocity{0.0f, 1.0f, 0.0f};
    switch (random_() % 3) {
      case 0: handle = TAVRIK_Sample_PlayEx(sample, loop, group, 1, priority, 80, 0, 50); break;
      case 1:
        handle =
            TAVRIK_Sample_Play3DEx(sample, loop, group, 1, &position, resampling_ ? &velocity : nullptr, priority, 80,
                                   0, 1.0f, 1000.0f);
        break;
      default:
        handle = TAVRIK_Sample_PlayEx(sample, loop, group, random_() % 2, priority, 80, resampling_ ? 22050 : 0, 20);
        break;
    }
    // The caller's own sample may have been unloaded by itself a moment ago.
    Expect("play", handle, {TAVRIK_ERROR_SAMPLE_BAD}, true);
    if (handle <= 0) return;
    ++report_.voicesPlayed;
    report_.handlesSeen.push_back(handle);
    if (random_() % 4 == 0) {
      const int32_t ending = held ? 0 : 1;
      Expect("set worker", TAVRIK_Channel_SetWorker(handle, ChannelWorker, ending, 1 + random_() % 20),
             {1, TAVRIK_ERROR_CHANNEL_NOT_FOUND});
    }
    (held ? held_ : passing_).push_back(handle);
  }

  int32_t AnyHandle() {
    const size_t total = held_.size() + passing_.size();
    if (total == 0) return 0x7705;  // names no voice
    const size_t pick = random_() % total;
    return pick < held_.size() ? held_[pick] : passing_[pick - held_.size()];
  }

  void Step() {
    const int32_t handle = AnyHandle();
    const std::initializer_list<int32_t> steered = {1, TAVRIK_ERROR_CHANNEL_NOT_FOUND, TAVRIK_ERROR_METHOD};
    switch (random_() % 16) {
      case 0:
      case 1: Play(); break;
      case 2: Expect("set volume", TAVRIK_Channel_SetVolume(handle, random_() % 101), steered); break;
      case 3: Expect("set pan", TAVRIK_Channel_SetPan(handle, random_() % 101), steered); break;
      case 4: {
        const int32_t hz = resampling_ ? static_cast<int32_t>(8000 + random_() % 40000) : 44100;
        Expect("set frequency", TAVRIK_Channel_SetFrequency(handle, hz), steered);
        break;
      }
      case 5: {
        const Vector3 position{static_cast<float>(random_() % 20), 1.0f, static_cast<float>(random_() % 20)};
        Expect("set 3D position", TAVRIK_Channel_Set3DPosition(handle, &position), steered);
        break;
      }
      case 6: {
        const Vector3 position{static_cast<float>(random_() % 10), 0.0f, 0.0f};
        Expect("listener move", TAVRIK_Listener_SetPosition(&position), {1});
        break;
      }
      case 7: {
        // Stop one voice this caller holds; it must have been live.
        if (held_.empty()) break;
        const size_t pick = random_() % held_.size();
        Expect("stop of a held voice", TAVRIK_Channel_Stop(held_[pick]), {1});
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(pick));
        break;
      }
      case 8: {
        const int32_t status = TAVRIK_Channel_Status(handle);
        Expect("status", status, {0, 1, 2, 3, TAVRIK_ERROR_CHANNEL_NOT_FOUND, TAVRIK_ERROR_UNKNOWN});
        for (int32_t held : held_) ExpectHeldLive(held);
        break;
      }
      case 9: {
        // Pause and resume a held voice: it stays held.
        if (held_.empty()) break;
        const int32_t voice = held_[random_() % held_.size()];
        Expect("pause", TAVRIK_Channel_Pause(voice, 1), {1, TAVRIK_ERROR_SET_CHANNEL_PARAM});
        Expect("resume", TAVRIK_Channel_Pause(voice, 0), {1, TAVRIK_ERROR_SET_CHANNEL_PARAM});
        break;
      }
      case 10: {
        // Loads and unloads: a name of its own and the one every caller shares.
        if (own_ == 0) {
          own_ = TAVRIK_Sample_LoadFile(("own" + std::to_string(index_) + ".wav").c_str(), random_() % 2, nullptr);
          Expect("load", own_, {}, true);
          ++report_.loads;
        } else {
          Expect("unload", TAVRIK_Sample_Unload(own_), {1});
          own_ = 0;
        }
        const int32_t shared = TAVRIK_Sample_LoadFile("shared.wav", 1, nullptr);
        Expect("shared load", shared, {}, true);
        if (shared > 0) Expect("shared unload", TAVRIK_Sample_Unload(shared), {1});
        break;
      }
      case 11: Expect("group volume", TAVRIK_ChannelGroup_SetVolume(index_ + 1, random_() % 101), {1}); break;
      case 12: Expect("length", TAVRIK_Channel_GetLength(handle), {TAVRIK_ERROR_CHANNEL_NOT_FOUND}, true); break;
      case 13: {
        ChannelsInfo info{};
        Expect("channels info", TAVRIK_GetChannelsInfo(&info), {1});
        break;
      }
      case 14:
        // A device switch now and then: every voice moves to the new device.
        if (random_() % 64 == 0) {
          Expect("device switch", TAVRIK_SetDevice(0), {1});
          ++report_.deviceSwitches;
        }
        break;
      default: Expect("position", TAVRIK_Channel_GetPlayPosition(handle), {0, TAVRIK_ERROR_CHANNEL_NOT_FOUND}, true);
    }
  }

  int index_;
  uint64_t calls_;
  const std::vector<int32_t>& shared_;
  bool resampling_;
  CallerReport& report_;
  std::mt19937 random_;
  std::vector<int32_t> held_;     // looping voices it started and has not stopped
  std::vector<int32_t> passing_;  // the latest voices that may end by themselves
  int32_t own_ = 0;               // its own sample, while loaded
};

void ApiStressThreads::MixedCallsFromEightThreads(bool resampling) {
  const uint32_t rateHz = resampling ? 22050 : 44100;
  WriteFile("short.wav", WaveOf(rateHz / 10, rateHz, 1));  // a static buffer
  WriteFile("long.wav", WaveOf(rateHz * 3, rateHz, 2));    // streams
  WriteFile("shared.wav", WaveOf(4000, resampling ? 11025 : 44100, 3));
  for (int i = 0; i < kCallerThreads; ++i) {
    WriteFile("own" + std::to_string(i) + ".wav", WaveOf(rateHz, rateHz, 10 + i));
  }

  InitParams params{};
  params.Channels = kChannelSlots;
  params.BufferSize = 200;
  ASSERT_EQ(TAVRIK_Init(&params), 1);
  const std::vector<int32_t> shared = {TAVRIK_Sample_LoadFile("short.wav", 1, nullptr),
                                       TAVRIK_Sample_LoadFile("long.wav", 0, nullptr),
                                       TAVRIK_Sample_LoadFile("long.wav", 1, nullptr)};
  for (int32_t sample : shared) ASSERT_GT(sample, 0);
  ASSERT_EQ(TAVRIK_Listener_SetWorker(ListenerWorker, 0, 3), 1);
  g_channelWorkerCalls = 0;
  g_listenerWorkerCalls = 0;
  g_workerSurprises = 0;
  g_callsMade = 0;

  std::atomic<bool> rendering{true};
  // Plays the device out in real time, as an output would: 256 frames every
  // 5.8 ms.
  std::thread renderer([&] {
    auto next = std::chrono::steady_clock::now();
    while (rendering) {
      render_->Render(256);
      next += std::chrono::microseconds(256 * 1000000 / 44100);
      std::this_thread::sleep_until(next);
    }
  });

  const uint64_t calls = CallsPerThread();
  std::vector<CallerReport> reports(kCallerThreads);
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  int finished = 0;
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallerThreads; ++i) {
    callers.emplace_back([&, i] {
      Caller(i, calls, shared, resampling, reports[static_cast<size_t>(i)]).Run();
      std::lock_guard lock(doneMutex);
      ++finished;
      doneSignal.notify_all();
    });
  }

  // The watchdog: a hang ends the program with a message instead of holding
  // CI until its own limit. The allowance is generous (ThreadSanitizer runs
  // the calls many times slower) but scales with the work.
  const auto allowance = std::chrono::seconds(120) + std::chrono::milliseconds(calls * 20);
  {
    std::unique_lock lock(doneMutex);
    if (!doneSignal.wait_for(lock, allowance, [&] { return finished == kCallerThreads; })) {
      std::fprintf(stderr, "ApiStressThreads: %d of %d callers still running after %lld s (%llu calls made): hang\n",
                   kCallerThreads - finished, kCallerThreads,
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(allowance).count()),
                   static_cast<unsigned long long>(g_callsMade.load()));
      std::fflush(stderr);
      std::_Exit(3);
    }
  }
  for (std::thread& caller : callers) caller.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Everything stops; the update thread frees the slots within a pass or two.
  ASSERT_EQ(TAVRIK_Listener_SetWorker(nullptr, 0, 1), 1);
  ASSERT_EQ(TAVRIK_Stop(), 1);
  int32_t busySlots = -1;
  for (int wait = 0; wait < 400 && busySlots != 0; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(engine::EngineMutex());
    busySlots = 0;
    for (const engine::Channel& channel : engine::TheEngine().channels) busySlots += channel.IsFree() ? 0 : 1;
  }
  rendering = false;
  renderer.join();
  EXPECT_EQ(busySlots, 0) << "voices left in the table after stopping all";
  ChannelsInfo info{};
  ASSERT_EQ(TAVRIK_GetChannelsInfo(&info), 1);
  EXPECT_EQ(info.Play + info.Pause + info.Prepare + info.Play3D + info.Pause3D + info.Prepare3D, 0);

  uint64_t voices = 0, switches = 0, loads = 0;
  for (const CallerReport& report : reports) {
    EXPECT_EQ(report.calls, calls);
    for (const std::string& surprise : report.surprises) ADD_FAILURE() << surprise;
    for (int32_t handle : report.handlesSeen) {
      const int32_t status = TAVRIK_Channel_Status(handle);
      EXPECT_TRUE(status == 0 || status == TAVRIK_ERROR_CHANNEL_NOT_FOUND) << "handle 0x" << std::hex << handle;
    }
    voices += report.voicesPlayed;
    switches += report.deviceSwitches;
    loads += report.loads;
  }
  EXPECT_EQ(g_workerSurprises.load(), 0u);
  EXPECT_GT(voices, 0u);
  EXPECT_GT(g_listenerWorkerCalls.load(), 0u);
  std::printf("stress: %d threads x %llu calls in %.1f s; %llu voices played, %llu device switches, %llu loads, "
              "%llu channel worker calls, %llu listener worker calls\n",
              kCallerThreads, static_cast<unsigned long long>(calls), seconds, static_cast<unsigned long long>(voices),
              static_cast<unsigned long long>(switches), static_cast<unsigned long long>(loads),
              static_cast<unsigned long long>(g_channelWorkerCalls.load()),
              static_cast<unsigned long long>(g_listenerWorkerCalls.load()));
  TAVRIK_Free();
}

TEST_F(ApiStressThreads, MixedCallsFromEightThreads) { MixedCallsFromEightThreads(false); }

// The same with every voice at another rate than the device's, so the mixer
// interpolates across the edge between the half it plays and the half the
// update thread is refilling; the refill must not race with those reads.
TEST_F(ApiStressThreads, MixedCallsFromEightThreadsResampling) { MixedCallsFromEightThreads(true); }

}  // namespace
}  // namespace tavrik::testing
