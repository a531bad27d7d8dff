// SDL's audio subsystem under many threads: device listing and SDL outputs
// opened and closed at once from several threads, on SDL's dummy driver (no
// sound hardware needed).
#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace tavrik::platform::testing
