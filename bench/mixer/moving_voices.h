// What the mixer benchmarks share: noise-like voice content, voices moving
// round the listener with their parameters updated every 10 ms as a game
// would, and the "per_voice" counter (CPU seconds per voice and second of
// output).
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace tavrik::bench {

inline constexpr uint32_t kOutputRateHz = 48000;
inline constexpr uint32_t kUpdateFrames = kOutputRateHz / 100;  // parameters change every 10 ms
inline constexpr uint32_t kUpdatesPerSecond = kOutputRateHz / kUpdateFrames;

// Deterministic noise-like content, different for each voice.
inline std::vector<int16_t> MakeSound(uint32_t sampleCount, uint32_t seed) {
  std::vector<int16_t> s(sampleCount);
  uint32_t state = seed * 2654435761u + 1;
  for (uint32_t i = 0; i < sampleCount; ++i) {
    state = state * 1664525u + 1013904223u;
    s[i] = static_cast<int16_t>(static_cast<int32_t>(state >> 16) - 32768) / 4;
  }
  return s;
}

struct Motion {
  float position[3];
  float velocity[3];
};

// Where voice i is at time t (seconds): circling the listener at its own
// radius and speed while moving in and out, so its distance, direction and
// radial speed all change.
inline Motion CirclingInAndOut(int voice, double t) {
  const double radius = 3.0 + voice % 13;
  const double angular = 0.5 + 0.1 * (voice % 7);
  const double phase = voice * 0.37;
  const double sway = 4.0 * std::sin(1.3 * t + phase);
  const double swaySpeed = 4.0 * 1.3 * std::cos(1.3 * t + phase);
  const double r = radius + sway;
  const double a = angular * t + phase;
  Motion m;
  m.position[0] = static_cast<float>(r * std::cos(a));
  m.position[1] = static_cast<float>(0.5 * std::sin(t + phase));
  m.position[2] = static_cast<float>(r * std::sin(a));
  m.velocity[0] = static_cast<float>(swaySpeed * std::cos(a) - r * angular * std::sin(a));
  m.velocity[1] = static_cast<float>(0.5 * std::cos(t + phase));
  m.velocity[2] = static_cast<float>(swaySpeed * std::sin(a) + r * angular * std::cos(a));
  return m;
}

// The motion of every voice at every update of one second, computed before
// timing so that both mixers are timed on their own work only.
class MotionTable {
 public:
  explicit MotionTable(int voiceCount, Motion (*motionOf)(int voice, double t) = CirclingInAndOut)
      : voiceCount_(voiceCount) {
    for (uint32_t update = 0; update < kUpdatesPerSecond; ++update)
      for (int i = 0; i < voiceCount; ++i) motions_.push_back(motionOf(i, update * 0.01));
  }
  const Motion& At(uint32_t update, int voice) const { return motions_[update * voiceCount_ + voice]; }

 private:
  int voiceCount_;
  std::vector<Motion> motions_;
};

inline void SetCounters(benchmark::State& state, int voiceCount) {
  // Seconds of CPU per voice and second of output.
  state.counters["per_voice"] =
      benchmark::Counter(voiceCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace tavrik::bench
