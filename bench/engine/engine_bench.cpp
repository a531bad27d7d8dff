// The engine's own costs on the render-on-demand driver: one update pass over
// N streaming voices, and the time from a play call to its first sample in
// the output.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/lifecycle.h"
#include "engine/channel_table.h"
#include "engine/engine.h"
#include "engine/engine_lifecycle.h"
#include "engine/update_thread.h"
#include "engine/voice.h"
#include "platform/driver_registry.h"
#include "platform/render_driver.h"
#include "sample/sample_store.h"

namespace {

using namespace tavrik;

// Ten seconds of a 44.1 kHz stereo saw as a WAVE file in the current directory.
void WriteSound(const char* name, uint32_t frames) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  FILE* f = std::fopen(name, "wb");
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(2);
  u32(44100);
  u32(44100 * 4);
  u16(4);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(dataBytes);
  std::fwrite(samples.data(), 2, samples.size(), f);
  std::fclose(f);
}

// An engine on the render driver with passes run by the benchmark itself.
class BenchEngine {
 public:
  BenchEngine() {
    directory_ = std::filesystem::temp_directory_path() / "tavrik-engine-bench";
    std::filesystem::create_directories(directory_);
    std::filesystem::current_path(directory_);
    render_ = std::make_shared<platform::RenderDriver>();
    platform::InstallDriver(render_);
    engine::SetUpdateThreadModeForTests(engine::UpdateThreadMode::Manual);
    api::GlobalInit();
    engine::EngineSettings settings;
    settings.channelCount = 256;
    std::lock_guard lock(engine::EngineMutex());
    engine::PrepareStart(engine::TheEngine(), settings);
    started_ = engine::StartEngine(engine::TheEngine(), settings) == engine::StartFailure::None;
    WriteSound("long.wav", 441000);
    sample_ = sample::Load("long.wav", 0, nullptr);
  }
  ~BenchEngine() {
    {
      std::lock_guard lock(engine::EngineMutex());
      engine::CloseEngine(engine::TheEngine(), 0);
    }
    api::LibraryTeardown();
    platform::InstallDriver(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  bool Ready() const { return started_ && sample_ != 0; }
  uint32_t Play() {
    engine::VoiceRequest request;
    request.sample = sample_;
    request.loop = 1;
    request.start = 1;
    std::lock_guard lock(engine::EngineMutex());
    return engine::CreateVoice2D(engine::TheEngine(), request).handle;
  }
  void StopAll() {
    std::lock_guard lock(engine::EngineMutex());
    for (int32_t slot = 0; slot < engine::TheEngine().ChannelCount(); ++slot) engine::VoiceRelease(engine::TheEngine(), slot);
  }
  platform::RenderDriver& Render() { return *render_; }

 private:
  std::filesystem::path directory_;
  std::shared_ptr<platform::RenderDriver> render_;
  uint32_t sample_ = 0;
  bool started_ = false;
};

// One pass, the device having played 5 ms since the last: about one voice in
// forty crosses a half and is refilled (200 ms halves), as in a game.
void BM_UpdatePass(benchmark::State& state) {
  BenchEngine bench;
  if (!bench.Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  const int voices = static_cast<int>(state.range(0));
  for (int i = 0; i < voices; ++i) bench.Play();
  for (auto _ : state) {
    state.PauseTiming();
    bench.Render().Render(220);
    state.ResumeTiming();
    engine::RunUpdatePassForTests();
  }
  state.counters["per_voice"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * voices, benchmark::Counter::kIsRate |
                                                                              benchmark::Counter::kInvert);
  bench.StopAll();
}
BENCHMARK(BM_UpdatePass)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

// From the play call to the first rendered block that holds the voice's
// first sample: the voice is created, filled and started, then one 256-frame
// block is mixed.
void BM_PlayToFirstSample(benchmark::State& state) {
  BenchEngine bench;
  if (!bench.Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  int64_t firstFrameTotal = 0;
  for (auto _ : state) {
    bench.Play();
    std::vector<uint8_t> block = bench.Render().Render(256);
    state.PauseTiming();
    size_t first = 0;
    while (first + 1 < block.size() && block[first] == 0 && block[first + 1] == 0) first += 2;
    firstFrameTotal += static_cast<int64_t>(first / 4);
    bench.StopAll();
    state.ResumeTiming();
  }
  state.counters["first_sample_frame"] =
      benchmark::Counter(static_cast<double>(firstFrameTotal) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PlayToFirstSample)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
