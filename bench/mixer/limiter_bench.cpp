// Cost of the output limiter on one second of 48 kHz stereo, in passes of
// 512 frames as the mixer runs it: a scene below full scale (the pass goes
// through untouched after one scan) and one that keeps the limiter working.
// Compare with BM_Tavrik_2D/64 of tavrik_platform_bench, run beside it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "mixer/output_limiter.h"

namespace {

using tavrik::platform::OutputLimiter;

constexpr uint32_t kRateHz = 48000;
constexpr uint32_t kPassFrames = 512;

void BM_OutputLimiter(benchmark::State& state) {
  const float peak = static_cast<float>(state.range(0)) / 100.0f;
  std::vector<float> signal(2 * kRateHz);
  for (uint32_t i = 0; i < kRateHz; ++i) {
    signal[2 * i] = peak * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / kRateHz));
    signal[2 * i + 1] = peak * static_cast<float>(std::sin(2 * M_PI * 620.0 * i / kRateHz));
  }
  OutputLimiter limiter(kPassFrames);
  std::vector<float> pass(2 * kPassFrames);
  for (auto _ : state) {
    for (uint32_t at = 0; at + kPassFrames <= kRateHz; at += kPassFrames) {
      std::copy(signal.begin() + 2 * at, signal.begin() + 2 * (at + kPassFrames), pass.begin());
      limiter.Process(pass.data(), kPassFrames, 1.0f, kRateHz);
      benchmark::DoNotOptimize(pass.data());
    }
  }
}
// Peaks at 0.9 of full scale, and at 4 times full scale.
BENCHMARK(BM_OutputLimiter)->Arg(90)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
