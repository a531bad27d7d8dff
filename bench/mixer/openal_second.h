// What the mixer benchmarks' OpenAL Soft scenes share: one second of output
// from its loopback device in 10 ms updates, each source moved first to where
// the motion table has it, as the Tavrik scenes move their voices.
#pragma once

#ifndef AL_ALEXT_PROTOTYPES
#define AL_ALEXT_PROTOTYPES
#endif
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "moving_voices.h"

namespace tavrik::bench {

// motions null: the sources stay where they are. output holds kUpdateFrames
// frames of the device's format.
inline void RenderOpenAlSecond(ALCdevice* device, const MotionTable* motions, const std::vector<ALuint>& sources,
                               std::vector<int16_t>& output) {
  for (uint32_t update = 0; update < kUpdatesPerSecond; ++update) {
    if (motions != nullptr) {
      // OpenAL's space is right-handed (z towards the listener's back); the
      // motion only has to be equivalent, not identical.
      for (size_t i = 0; i < sources.size(); ++i) {
        const Motion& m = motions->At(update, static_cast<int>(i));
        alSourcefv(sources[i], AL_POSITION, m.position);
        alSourcefv(sources[i], AL_VELOCITY, m.velocity);
      }
    }
    alcRenderSamplesSOFT(device, output.data(), static_cast<ALCsizei>(kUpdateFrames));
    benchmark::DoNotOptimize(output.data());
  }
}

}  // namespace tavrik::bench
