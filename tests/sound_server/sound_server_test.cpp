// The library playing to a real sound server (the private PulseAudio of
// scripts/test, through SDL's pulseaudio backend), recorded from the sink's
// monitor: what is heard, and what happens to a playing game when the server
// restarts, loses its only sink or gets a new default sink. Outside CI the
// tests skip when no such server runs; under CI they fail.
#include <gtest/gtest.h>
#include <tavrik/tavrik.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sound_server/pulse_control.h"
#include "source/wave_bytes.h"

namespace tavrik::sound_server {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kToneRateHz = 44100;
constexpr double kLeftHz = 441.0;
constexpr double kRightHz = 882.0;
constexpr double kLeftAmplitude = 8000.0;
constexpr double kRightAmplitude = 4000.0;
constexpr int16_t kSoundThreshold = 300;

// Two seconds of a different sine in each channel: the frequencies show the
// rate, the amplitudes the level, and the channels their order.
std::vector<int16_t> ToneSamples() {
  const uint32_t frames = kToneRateHz * 2;
  std::vector<int16_t> samples(size_t{frames} * 2);
  for (uint32_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / kToneRateHz;
    samples[f * 2] = static_cast<int16_t>(std::lround(kLeftAmplitude * std::sin(2 * M_PI * kLeftHz * t)));
    samples[f * 2 + 1] = static_cast<int16_t>(std::lround(kRightAmplitude * std::sin(2 * M_PI * kRightHz * t)));
  }
  return samples;
}

struct Piece {
  size_t firstFrame;
  size_t frameCount;
};

// The runs of frames from first on between runs of three or more silent
// frames (the tone itself is silent in both channels only one frame at a time).
std::vector<Piece> PiecesBetweenGaps(const std::vector<int16_t>& samples, size_t first) {
  std::vector<Piece> pieces;
  const size_t frames = samples.size() / 2;
  auto silent = [&](size_t f) { return samples[f * 2] == 0 && samples[f * 2 + 1] == 0; };
  size_t f = first;
  size_t pieceStart = first;
  while (f < frames) {
    size_t run = 0;
    while (f + run < frames && silent(f + run)) ++run;
    if (run >= 3) {
      if (f > pieceStart) pieces.push_back({pieceStart, f - pieceStart});
      pieceStart = f + run;
      f += run;
    } else {
      f += std::max<size_t>(run, 1);
    }
  }
  if (f > pieceStart) pieces.push_back({pieceStart, f - pieceStart});
  return pieces;
}

double Rms(const std::vector<int16_t>& samples, size_t first, size_t frameCount, int channel) {
  double sum = 0;
  for (size_t f = first; f < first + frameCount; ++f) sum += double(samples[f * 2 + channel]) * samples[f * 2 + channel];
  return std::sqrt(sum / static_cast<double>(frameCount));
}

// A game thread asking about its voices every 2 ms while an event happens:
// the longest any of its calls took, and whether a voice ever stopped.
class GameThread {
 public:
  explicit GameThread(std::vector<int32_t> channels) : channels_(std::move(channels)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~GameThread() { Finish(); }
  void Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double LongestCallMs() const { return longestCallMs_; }
  int NotPlayingAnswers() const { return notPlaying_; }

 private:
  void Run() {
    while (!stop_) {
      for (int32_t channel : channels_) {
        const Clock::time_point before = Clock::now();
        const int32_t status = TAVRIK_Channel_Status(channel);
        (void)TAVRIK_Channel_GetPlayPosition(channel);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
        longestCallMs_ = std::max(longestCallMs_.load(), ms);
        if (status != 1) ++notPlaying_;
      }
      std::this_thread::sleep_for(milliseconds(2));
    }
  }

  std::vector<int32_t> channels_;
  std::atomic<bool> stop_{false};
  std::atomic<double> longestCallMs_{0};
  std::atomic<int> notPlaying_{0};
  std::thread thread_;
};

class SoundServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ServerAnswers()) {
      const char* ci = std::getenv("CI");
      if (ci && std::string(ci) == "true") FAIL() << MissingServerReason();
      GTEST_SKIP() << MissingServerReason();
    }
    // A fresh server: one sink, the default.
    StartServer();
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    std::string pattern = (fs::temp_directory_path() / "tavrik-sound-server-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    previousDirectory_ = fs::current_path();
    fs::current_path(dir_);  // the log lands here
    const std::vector<int16_t> tone = ToneSamples();
    test::Bytes data(tone.size() * 2);
    std::memcpy(data.data(), tone.data(), data.size());
    const test::Bytes wave = test::PcmWave(2, kToneRateHz, 16, data);
    std::ofstream(dir_ / "tone.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
  }
  void TearDown() override {
    if (dir_.empty()) return;
    TAVRIK_Free();
    fs::current_path(previousDirectory_);
    // Kept for a look at what was heard: TAVRIK_KEEP_RECORDINGS=1.
    if (std::getenv("TAVRIK_KEEP_RECORDINGS")) return;
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Starts the library on the default output and plays the tone in count
  // voices (looping when loop is set).
  std::vector<int32_t> Play(int count, bool loop) {
    EXPECT_EQ(TAVRIK_Init(nullptr), 1);
    const int32_t sample = TAVRIK_Sample_LoadFile((dir_ / "tone.wav").c_str(), 0, nullptr);
    EXPECT_GT(sample, 0);
    std::vector<int32_t> channels;
    for (int i = 0; i < count; ++i) {
      const int32_t channel = TAVRIK_Sample_Play(sample, loop ? 1 : 0, 0, 1);
      EXPECT_GT(channel, 0);
      channels.push_back(channel);
    }
    return channels;
  }

  // Records sinkName for recordMs from now; the first frame with sound, or -1.
  int64_t FirstSoundOn(const std::string& sinkName, int recordMs) {
    MonitorRecording recording(sinkName, (dir_ / (sinkName + ".raw")).string());
    std::this_thread::sleep_for(milliseconds(recordMs));
    return FirstSoundFrame(recording.Stop(), kSoundThreshold);
  }

  // After an event at eventTime: the game's stream reached sinkName within a
  // second and is heard there, the game's calls never waited long, and every
  // voice still plays. A null sink that nothing played to renders two seconds
  // of silence ahead, and a stream moved onto it sounds on its monitor only
  // after that silence (for any program: pacat too), so the monitor cannot
  // tell how soon a stream joined it; the server's list of streams does.
  void ExpectTheGamePlaysOn(const std::string& sinkName, Clock::time_point eventTime, GameThread& game,
                           const std::vector<int32_t>& channels) {
    const Clock::time_point deadline = eventTime + std::chrono::seconds(3);
    bool joined = false;
    while (!(joined = SinkHasStream(sinkName)) && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
    const double joinedMs = std::chrono::duration<double, std::milli>(Clock::now() - eventTime).count();
    const int64_t firstSound = FirstSoundOn(sinkName, 2500);
    game.Finish();
    std::printf("longest export call during the event: %.2f ms\n", game.LongestCallMs());
    std::printf("the game's stream played to %s %.0f ms after the event\n", sinkName.c_str(), joinedMs);
    EXPECT_TRUE(joined) << "no stream on " << sinkName;
    EXPECT_LE(joinedMs, 1000.0);
    EXPECT_GE(firstSound, 0) << "nothing heard on " << sinkName;
    // Unloaded, every call here returns within 3 ms (10 ms is the aim). On a
    // 2-core machine with two CPU hogs and other builds running, calls wait up
    // to 150-180 ms with no output event at all (the threads wait for a core),
    // so the bound is set above that: it still catches a call held for the
    // length of an output reconnect.
    EXPECT_LT(game.LongestCallMs(), 250.0);
    EXPECT_EQ(game.NotPlayingAnswers(), 0);
    for (int32_t channel : channels) EXPECT_EQ(TAVRIK_Channel_Status(channel), 1) << "voice " << channel;
  }

  fs::path dir_;
  fs::path previousDirectory_;
};

TEST_F(SoundServerTest, TheServersSinkIsListed) {
  const Clock::time_point before = Clock::now();
  const int32_t count = TAVRIK_GetNumDevice();
  std::printf("first call (listing the devices): %.0f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - before).count());
  std::vector<std::string> names;
  for (int32_t i = 0; i < count; ++i) {
    char name[256] = {};
    ASSERT_EQ(TAVRIK_GetDeviceName(i, name, sizeof name), 1);
    names.emplace_back(name);
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "Tavrik_test_sink"), names.end());
}

// The tone comes out of the sink at its rate and level, sample for sample.
TEST_F(SoundServerTest, APlayedFileIsHeardAtItsRateLevelAndContent) {
  MonitorRecording recording("tavrik_test", (dir_ / "sink.raw").string());
  std::this_thread::sleep_for(milliseconds(300));
  Play(1, false);
  std::this_thread::sleep_for(milliseconds(2600));
  const std::vector<int16_t> heard = recording.Stop();
  const std::vector<int16_t> tone = ToneSamples();

  const int64_t onset = FirstSoundFrame(heard, kSoundThreshold);
  ASSERT_GE(onset, 1) << "nothing heard, or sound before the play";
  // A late refill makes the server play silence and lose some frames; the
  // pieces between those gaps must be the tone itself. Its two sines repeat
  // every 100 frames at 44100 Hz, so each piece matches the tone at one
  // phase exactly - which also holds it to the rate and level.
  constexpr size_t kPeriodFrames = 100;
  const std::vector<Piece> pieces = PiecesBetweenGaps(heard, static_cast<size_t>(onset) - 1);
  size_t heardFrames = 0;
  size_t matchingFrames = 0;
  for (const Piece& piece : pieces) {
    size_t bestMatching = 0;
    for (size_t phase = 0; phase < kPeriodFrames; ++phase) {
      size_t matching = 0;
      for (size_t i = 0; i < piece.frameCount; ++i) {
        const size_t at = (piece.firstFrame + i) * 2;
        const size_t toneAt = (phase + i) % kPeriodFrames * 2;
        if (std::abs(heard[at] - tone[toneAt]) <= 1 && std::abs(heard[at + 1] - tone[toneAt + 1]) <= 1) ++matching;
      }
      bestMatching = std::max(bestMatching, matching);
    }
    heardFrames += piece.frameCount;
    matchingFrames += bestMatching;
  }
  std::printf("gaps in the recording: %zu\n", pieces.size() - 1);
  // The tone lasts two seconds; glitches may cost some of it.
  EXPECT_GE(heardFrames, kToneRateHz * 3 / 2);
  EXPECT_LE(heardFrames, kToneRateHz * 2 + 1);
  EXPECT_GE(matchingFrames, heardFrames * 999 / 1000) << "of " << heardFrames << " frames";
  // The level on its own, over the first piece of some length.
  for (const Piece& piece : pieces) {
    if (piece.frameCount < kToneRateHz / 10) continue;
    EXPECT_NEAR(Rms(heard, piece.firstFrame, piece.frameCount, 0), kLeftAmplitude / std::sqrt(2.0), kLeftAmplitude * 0.03);
    EXPECT_NEAR(Rms(heard, piece.firstFrame, piece.frameCount, 1), kRightAmplitude / std::sqrt(2.0),
                kRightAmplitude * 0.03);
    break;
  }
}

TEST_F(SoundServerTest, AServerStoppedForTwoSecondsIsPlayedToAgainWhenItReturns) {
  const std::vector<int32_t> channels = Play(3, true);
  GameThread game(channels);
  std::this_thread::sleep_for(milliseconds(500));
  StopServer();
  std::this_thread::sleep_for(milliseconds(2000));
  const Clock::time_point restart = Clock::now();
  StartServer();
  ExpectTheGamePlaysOn("tavrik_test", restart, game, channels);
}

TEST_F(SoundServerTest, WhenTheOnlySinkGoesTheGamePlaysOnAndIsHeardOnTheNextSink) {
  const std::vector<int32_t> channels = Play(3, true);
  GameThread game(channels);
  std::this_thread::sleep_for(milliseconds(500));
  Pactl("unload-module module-null-sink");
  std::this_thread::sleep_for(milliseconds(1500));
  // The only sink becomes the default as it appears.
  const Clock::time_point appeared = Clock::now();
  AddNullSink("replacement");
  ExpectTheGamePlaysOn("replacement", appeared, game, channels);
}

// SDL's audio cannot start while the server has no sink (SDL itself would
// crash): a game started then lists the system's output, plays silently on
// it and is heard once a sink appears.
TEST_F(SoundServerTest, AGameStartedWhileTheServerHasNoSinkIsHeardWhenOneAppears) {
  Pactl("unload-module module-null-sink");
  std::vector<std::string> names;
  for (int32_t i = 0; i < TAVRIK_GetNumDevice(); ++i) {
    char name[256] = {};
    ASSERT_EQ(TAVRIK_GetDeviceName(i, name, sizeof name), 1);
    names.emplace_back(name);
  }
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "Default output");
  const std::vector<int32_t> channels = Play(3, true);
  GameThread game(channels);
  std::this_thread::sleep_for(milliseconds(500));
  const Clock::time_point appeared = Clock::now();
  AddNullSink("first");
  ExpectTheGamePlaysOn("first", appeared, game, channels);
}

// PulseAudio moves a stream that asked for no particular sink to the new
// default, so the game follows it there, with no failover of its own.
TEST_F(SoundServerTest, ANewDefaultSinkTakesTheGamesSound) {
  const std::vector<int32_t> channels = Play(3, true);
  GameThread game(channels);
  std::this_thread::sleep_for(milliseconds(500));
  AddNullSink("second");
  const Clock::time_point madeDefault = Clock::now();
  Pactl("set-default-sink second");
  ExpectTheGamePlaysOn("second", madeDefault, game, channels);
  EXPECT_EQ(FirstSoundOn("tavrik_test", 300), -1) << "still heard on the old sink";
}

}  // namespace
}  // namespace tavrik::sound_server
