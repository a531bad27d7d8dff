// SDL's audio subsystem under many threads: device listing and SDL outputs
// opened and closed at once from several threads, on SDL's dummy driver (no
// sound hardware needed).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mixer/mixer.h"
#include "outputs/sdl_audio_subsystem.h"
#include "outputs/sdl_output.h"
#include "platform/driver_registry.h"

namespace tavrik::platform::testing {
namespace {

// Sets an environment variable for a scope, before any thread reads it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* previous = std::getenv(name)) previous_ = previous;
    setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// SDL's dummy driver has one output device, so most opens made at once are
// refused; each refusal must be clean, every open device must find SDL's
// audio up, and the subsystem must end stopped with no holder left.
TEST(SdlAudioThreads, ConcurrentOpenCloseAndListingLeaveTheSubsystemBalanced) {
  ScopedEnvironment dummyDriver("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(SdlAudioSubsystem::HolderCount(), 0u);
  ASSERT_FALSE(SdlAudioSubsystem::Started());
  constexpr int kThreads = 8;
  constexpr int kRounds = 30;
  const WAVEFORMATEX format = MakePcmFormat(22050, 16, 2);
  auto driver = MakeSystemDriver();
  std::atomic<int> opened{0};
  std::atomic<int> openWithoutSdl{0};
  std::atomic<int> listings{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // One mixer per thread: only this thread's output renders it.
      Mixer mixer;
      mixer.SetOutputFormat(format);
      for (int round = 0; round < kRounds; ++round) {
        if ((t + round) % 3 == 0) {
          // The silent output and the wave file writer, after what SDL lists.
          if (driver->Enumerate().size() >= 2) ++listings;
        }
        SdlOutput output(std::nullopt);
        if (!Succeeded(output.Start(format, &mixer))) continue;
        ++opened;
        if (!SdlAudioSubsystem::Started() || SdlAudioSubsystem::HolderCount() == 0) ++openWithoutSdl;
        std::this_thread::yield();
        // Closed by its destructor.
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_GT(opened, 0);
  EXPECT_EQ(openWithoutSdl, 0);
  EXPECT_EQ(listings, kThreads * kRounds / 3);
  EXPECT_EQ(SdlAudioSubsystem::HolderCount(), 0u);
  EXPECT_FALSE(SdlAudioSubsystem::Started());
}

TEST(SdlOutputTest, TheEnvironmentFixesThePeriod) {
  struct Case {
    const char* value;  // null: unset
    uint16_t expectedFrames;
  };
  const Case cases[] = {
      {nullptr, 512}, {"2048", 2048}, {"64", 64}, {"8192", 8192},
      {"63", 512},    {"9000", 512},  {"", 512},  {"1024x", 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    std::optional<ScopedEnvironment> period;
    if (c.value) period.emplace("TAVRIK_OUTPUT_PERIOD_FRAMES", c.value);
    EXPECT_EQ(SdlOutput::PeriodFrames(44100), c.expectedFrames);
  }
}

// A mix that keeps SDL's callback late (the dummy driver waits one period,
// the mix another 100 ms) lengthens the period in doublings up to its cap,
// and a later output of the process starts at the longer period; a period
// fixed through the environment never moves.
TEST(SdlOutputTest, LateCallbacksLengthenThePeriodUnlessItIsFixed) {
  ScopedEnvironment dummyDriver("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(std::getenv("TAVRIK_OUTPUT_PERIOD_FRAMES"), nullptr);
  const WAVEFORMATEX format = MakePcmFormat(44100, 16, 2);
  Mixer mixer;
  mixer.SetOutputFormat(format);
  mixer.SetPassHookForTesting([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
  // Asks the watch thread's question every 50 ms for watchMs; the periods it
  // moved to.
  auto lengthenings = [](SdlOutput& output, int watchMs) {
    std::vector<uint32_t> periods;
    for (int ms = 0; ms < watchMs; ms += 50) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (const std::optional<uint32_t> frames = output.LengthenPeriodAfterDropouts()) periods.push_back(*frames);
    }
    return periods;
  };
  {
    ScopedEnvironment fixed("TAVRIK_OUTPUT_PERIOD_FRAMES", "256");
    SdlOutput output(std::nullopt);
    ASSERT_TRUE(Succeeded(output.Start(format, &mixer)));
    EXPECT_TRUE(lengthenings(output, 600).empty());
    EXPECT_EQ(output.OpenPeriodFrames(), 256u);
    EXPECT_FALSE(output.Failed());
  }
  {
    SdlOutput output(std::nullopt);
    ASSERT_TRUE(Succeeded(output.Start(format, &mixer)));
    EXPECT_EQ(output.OpenPeriodFrames(), 512u);
    // Three late callbacks a step: 512 -> 1024 -> 2048, then the cap holds.
    EXPECT_EQ(lengthenings(output, 2500), (std::vector<uint32_t>{1024, 2048}));
    EXPECT_EQ(SdlOutput::MaxPeriodFrames(44100), 2048u);
    EXPECT_EQ(output.OpenPeriodFrames(), 2048u);
    EXPECT_FALSE(output.Failed());
  }
  SdlOutput later(std::nullopt);
  ASSERT_TRUE(Succeeded(later.Start(format, &mixer)));
  EXPECT_EQ(later.OpenPeriodFrames(), 2048u);
  later.Stop();
  SdlOutput::ResetLearnedPeriodForTesting();
  EXPECT_EQ(SdlOutput::PeriodFrames(44100), 512u);
}

}  // namespace
}  // namespace tavrik::platform::testing
