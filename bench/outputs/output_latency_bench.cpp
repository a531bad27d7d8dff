// The system output against its peers on one sound server: the time from a
// play call to its sound at the sink's monitor (median of 20 short plays on
// an open output), and dropouts while a looping tone plays, idle and with
// two CPU hogs. Tavrik and SDL_mixer play through SDL's pulseaudio backend,
// OpenAL Soft through its own pulse backend, each at its default settings
// (SDL_mixer with a 512-frame chunk, as Tavrik's period). Tavrik keeps a
// period it lengthened after dropouts for the rest of the process, so each
// library's idle run comes before its run with hogs.
//
// Run against the private server of scripts/sound-server:
//   scripts/sound-server start DIR
//   XDG_RUNTIME_DIR=DIR PULSE_SERVER=unix:DIR/pulse/native tavrik_output_latency_bench
// TAVRIK_BENCH_PLAY_SECONDS sets how long the tone plays (30 by default).
#include <AL/al.h>
#include <AL/alc.h>
#include <SDL.h>
#include <SDL_mixer.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "source/wave_bytes.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kRateHz = 44100;
constexpr int16_t kLoudThreshold = 300;
constexpr uint32_t kWindowFrames = kRateHz / 200;  // 5 ms
constexpr int kLatencyPlays = 20;

// A 441 Hz sine at a quarter of full scale: 100 frames a period, so any whole
// number of periods loops without a seam.
std::vector<int16_t> Sine(uint32_t frames) {
  std::vector<int16_t> samples(size_t{frames} * 2);
  for (uint32_t f = 0; f < frames; ++f) {
    const auto v = static_cast<int16_t>(std::lround(8000.0 * std::sin(2 * M_PI * (f % 100) / 100.0)));
    samples[f * 2] = v;
    samples[f * 2 + 1] = v;
  }
  return samples;
}

void WriteWave(const std::string& path, const std::vector<int16_t>& samples) {
  tavrik::test::Bytes data(samples.size() * 2);
  std::memcpy(data.data(), samples.data(), data.size());
  const tavrik::test::Bytes wave = tavrik::test::PcmWave(2, kRateHz, 16, data);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
}

// parec on the default sink's monitor, read as it arrives: every frame with
// the time its block reached us.
class MonitorTap {
 public:
  MonitorTap() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> arguments = {"parec", "--device=@DEFAULT_MONITOR@", "--raw", "--format=s16le",
                                          "--rate=44100", "--channels=2", "--latency-msec=5"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "parec", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    fd_ = fds[0];
    reader_ = std::thread([this] { Read(); });
    // The monitor gives frames all the time once it records.
    while (Frames() == 0 && pid_ > 0) std::this_thread::sleep_for(milliseconds(5));
  }
  ~MonitorTap() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool Running() const { return pid_ > 0; }
  size_t Frames() {
    std::lock_guard lock(mutex_);
    return samples_.size() / 2;
  }
  // The first frame from first on louder than the threshold, or none.
  std::optional<size_t> FirstLoud(size_t first) {
    std::lock_guard lock(mutex_);
    for (size_t i = first * 2; i < samples_.size(); ++i) {
      if (std::abs(samples_[i]) > kLoudThreshold) return i / 2;
    }
    return std::nullopt;
  }
  Clock::time_point ArrivalOf(size_t frame) {
    std::lock_guard lock(mutex_);
    auto block = std::upper_bound(blockEnds_.begin(), blockEnds_.end(), frame,
                                  [](size_t f, const std::pair<size_t, Clock::time_point>& end) { return f < end.first; });
    return block == blockEnds_.end() ? Clock::now() : block->second;
  }
  // Runs of silent 5 ms windows between frames first and last: the dropouts,
  // and how many windows they silenced.
  std::pair<int, int> Dropouts(size_t first, size_t last) {
    std::lock_guard lock(mutex_);
    int runs = 0;
    int windows = 0;
    bool inRun = false;
    for (size_t w = first; w + kWindowFrames <= last && (w + kWindowFrames) * 2 <= samples_.size(); w += kWindowFrames) {
      bool silent = true;
      for (size_t i = w * 2; i < (w + kWindowFrames) * 2 && silent; ++i) silent = std::abs(samples_[i]) <= kLoudThreshold;
      if (silent) {
        ++windows;
        if (!inRun) ++runs;
      }
      inRun = silent;
    }
    return {runs, windows};
  }

 private:
  void Read() {
    std::vector<int16_t> block(4096);
    size_t pendingBytes = 0;
    for (;;) {
      const ssize_t got = read(fd_, reinterpret_cast<char*>(block.data()) + pendingBytes, block.size() * 2 - pendingBytes);
      if (got <= 0) return;
      const Clock::time_point now = Clock::now();
      pendingBytes += static_cast<size_t>(got);
      const size_t whole = pendingBytes / 4 * 2;  // samples of whole frames
      std::lock_guard lock(mutex_);
      samples_.insert(samples_.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(whole));
      blockEnds_.emplace_back(samples_.size() / 2, now);
      pendingBytes -= whole * 2;
      std::memmove(block.data(), block.data() + whole, pendingBytes);
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<int16_t> samples_;
  std::vector<std::pair<size_t, Clock::time_point>> blockEnds_;  // frames so far, when they came
};

// Busy threads that compete with the players for the two cores.
class CpuHogs {
 public:
  explicit CpuHogs(int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        volatile uint64_t spin = 0;
        while (!stop_) spin = spin + 1;
      });
    }
  }
  ~CpuHogs() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

class Player {
 public:
  virtual ~Player() = default;
  virtual bool Open(const std::string& clickPath, const std::string& tonePath) = 0;
  virtual void PlayClick() = 0;
  virtual void StartTone() = 0;
  virtual void StopTone() = 0;
};

class TavrikPlayer final : public Player {
 public:
  ~TavrikPlayer() override { TAVRIK_Free(); }
  bool Open(const std::string& clickPath, const std::string& tonePath) override {
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    if (TAVRIK_Init(nullptr) != 1) return false;
    click_ = TAVRIK_Sample_LoadFile(clickPath.c_str(), 1, nullptr);
    tone_ = TAVRIK_Sample_LoadFile(tonePath.c_str(), 1, nullptr);
    return click_ > 0 && tone_ > 0;
  }
  void PlayClick() override { TAVRIK_Sample_Play(click_, 0, 0, 1); }
  void StartTone() override { toneChannel_ = TAVRIK_Sample_Play(tone_, 1, 0, 1); }
  void StopTone() override { TAVRIK_Channel_Stop(toneChannel_); }

 private:
  int32_t click_ = 0;
  int32_t tone_ = 0;
  int32_t toneChannel_ = 0;
};

class OpenAlPlayer final : public Player {
 public:
  ~OpenAlPlayer() override {
    if (context_ == nullptr) return;
    alSourceStopv(2, sources_);
    alDeleteSources(2, sources_);
    alDeleteBuffers(2, buffers_);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
  }
  bool Open(const std::string&, const std::string&) override {
    setenv("ALSOFT_DRIVERS", "pulse", 1);
    device_ = alcOpenDevice(nullptr);
    if (device_ == nullptr) return false;
    context_ = alcCreateContext(device_, nullptr);
    if (context_ == nullptr || !alcMakeContextCurrent(context_)) return false;
    alGenBuffers(2, buffers_);
    alGenSources(2, sources_);
    const std::vector<int16_t> click = Sine(kRateHz / 20);
    const std::vector<int16_t> tone = Sine(kRateHz * 2);
    alBufferData(buffers_[0], AL_FORMAT_STEREO16, click.data(), static_cast<ALsizei>(click.size() * 2), kRateHz);
    alBufferData(buffers_[1], AL_FORMAT_STEREO16, tone.data(), static_cast<ALsizei>(tone.size() * 2), kRateHz);
    alSourcei(sources_[0], AL_BUFFER, static_cast<ALint>(buffers_[0]));
    alSourcei(sources_[1], AL_BUFFER, static_cast<ALint>(buffers_[1]));
    alSourcei(sources_[1], AL_LOOPING, AL_TRUE);
    return alGetError() == AL_NO_ERROR;
  }
  void PlayClick() override { alSourcePlay(sources_[0]); }
  void StartTone() override { alSourcePlay(sources_[1]); }
  void StopTone() override { alSourceStop(sources_[1]); }

 private:
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  ALuint buffers_[2] = {};
  ALuint sources_[2] = {};
};

class SdlMixerPlayer final : public Player {
 public:
  ~SdlMixerPlayer() override {
    if (click_) Mix_FreeChunk(click_);
    if (tone_) Mix_FreeChunk(tone_);
    if (open_) Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  bool Open(const std::string& clickPath, const std::string& tonePath) override {
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    open_ = Mix_OpenAudio(kRateHz, AUDIO_S16LSB, 2, 512) == 0;
    if (!open_) return false;
    click_ = Mix_LoadWAV(clickPath.c_str());
    tone_ = Mix_LoadWAV(tonePath.c_str());
    return click_ != nullptr && tone_ != nullptr;
  }
  void PlayClick() override { Mix_PlayChannel(0, click_, 0); }
  void StartTone() override { Mix_PlayChannel(1, tone_, -1); }
  void StopTone() override { Mix_HaltChannel(1); }

 private:
  bool open_ = false;
  Mix_Chunk* click_ = nullptr;
  Mix_Chunk* tone_ = nullptr;
};

template <typename PlayerType>
void BM_PlayToTheServer(benchmark::State& state) {
  if (std::getenv("PULSE_SERVER") == nullptr) {
    state.SkipWithError("no sound server: set PULSE_SERVER (see scripts/sound-server)");
    return;
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string clickPath = (dir / "tavrik-bench-click.wav").string();
  const std::string tonePath = (dir / "tavrik-bench-tone.wav").string();
  WriteWave(clickPath, Sine(kRateHz / 20));  // 50 ms
  WriteWave(tonePath, Sine(kRateHz * 2));
  const char* secondsText = std::getenv("TAVRIK_BENCH_PLAY_SECONDS");
  const int playSeconds = secondsText ? std::max(1, std::atoi(secondsText)) : 30;

  for (auto _ : state) {
    MonitorTap tap;
    if (!tap.Running()) {
      state.SkipWithError("parec did not start");
      return;
    }
    auto player = std::make_unique<PlayerType>();
    if (!player->Open(clickPath, tonePath)) {
      state.SkipWithError("the player did not open");
      return;
    }
    CpuHogs hogs(static_cast<int>(state.range(0)));
    // The first play opens the stream on the server: not counted.
    player->PlayClick();
    std::this_thread::sleep_for(milliseconds(600));
    std::vector<double> latenciesMs;
    for (int i = 0; i < kLatencyPlays; ++i) {
      const size_t before = tap.Frames();
      const Clock::time_point called = Clock::now();
      player->PlayClick();
      std::this_thread::sleep_for(milliseconds(400));
      if (const std::optional<size_t> onset = tap.FirstLoud(before)) {
        latenciesMs.push_back(std::chrono::duration<double, std::milli>(tap.ArrivalOf(*onset) - called).count());
      }
    }
    const size_t toneFrom = tap.Frames();
    player->StartTone();
    std::this_thread::sleep_for(std::chrono::seconds(playSeconds));
    const size_t toneTo = tap.Frames();
    player->StopTone();
    const std::optional<size_t> toneOnset = tap.FirstLoud(toneFrom);
    const auto [dropouts, silentWindows] =
        toneOnset ? tap.Dropouts(*toneOnset, toneTo) : std::pair<int, int>{-1, -1};
    const double heardMinutes = toneOnset ? double(toneTo - *toneOnset) / kRateHz / 60.0 : 1.0;

    std::sort(latenciesMs.begin(), latenciesMs.end());
    state.counters["heard_plays"] = static_cast<double>(latenciesMs.size());
    state.counters["median_latency_ms"] = latenciesMs.empty() ? -1 : latenciesMs[latenciesMs.size() / 2];
    state.counters["dropouts_per_min"] = dropouts / heardMinutes;
    state.counters["silent_5ms_windows"] = silentWindows;
    player.reset();
  }
  std::filesystem::remove(clickPath);
  std::filesystem::remove(tonePath);
}

BENCHMARK_TEMPLATE(BM_PlayToTheServer, TavrikPlayer)->ArgName("hogs")->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_TEMPLATE(BM_PlayToTheServer, OpenAlPlayer)->ArgName("hogs")->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_TEMPLATE(BM_PlayToTheServer, SdlMixerPlayer)->ArgName("hogs")->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
