// The mixer's vectorised kernels against a plain reference: Catmull-Rom
// interpolation and per-frame ramped gains, in every form the processor has
// (plain, SSE2, AVX2).
#include "mixer/voice_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "vector_form_fixture.h"

namespace tavrik::platform {
namespace {

// Catmull-Rom interpolation between x0 and x1, with xm1 and x2 as the outer points. At t = 0 it
// gives x0, and at t = 1 it gives x1.
double CatmullRom(double xm1, double x0, double x1, double x2, double t) {
  return x0 + 0.5 * t * (x1 - xm1 + t * (2 * xm1 - 5 * x0 + 4 * x1 - x2 + t * (3 * (x0 - x1) + x2 - xm1)));
}

// What the mix must become: frame k of the run gets gains ramping linearly
// from `from` to `to` over rampFrames, then `to`.
std::vector<double> Reference(const std::vector<float>& source, uint32_t channels, uint32_t startFraction,
                              uint64_t step, uint32_t frameCount, const float from[2], const float to[2],
                              uint32_t rampFrames) {
  std::vector<double> mix(2 * frameCount, 0.0);
  // The position is 32.32 fixed point: the high half is the frame and the low half is the fraction
  // between frames.
  uint64_t position = startFraction;
  for (uint32_t k = 0; k < frameCount; ++k) {
    const size_t frame = position >> 32;
    const double t = static_cast<double>(position & 0xFFFFFFFFu) / 4294967296.0;
    for (uint32_t c = 0; c < 2; ++c) {
      const uint32_t sc = channels == 1 ? 0 : c;
      auto at = [&](size_t f) { return static_cast<double>(source[f * channels + sc]); };
      // The window starts at the integer frame, so the result lies between frames frame+1 and
      // frame+2. A mono source feeds both sides from channel 0.
      const double y = CatmullRom(at(frame), at(frame + 1), at(frame + 2), at(frame + 3), t);
      // Frame k of the ramp gets from + (to − from)(k + 1) / rampFrames, so the last ramp frame
      // lands exactly on `to`. For example, from 0.8 to 0.2 over 5 frames gives 0.68 at k = 0.
      // With rampFrames 0, every frame gets `to`.
      const double gain = k < rampFrames ? from[c] + (to[c] - from[c]) * (k + 1.0) / rampFrames : to[c];
      mix[2 * k + c] = y * gain;
    }
    position += step;
  }
  return mix;
}

using VoiceRendererFormTest = tavrik::testing::VectorFormTest;

TEST_P(VoiceRendererFormTest, ResamplingKernelsMatchTheReference) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  const double steps[] = {0.37, 0.91875, 1.0, 1.7, 3.3};
  const uint32_t frameCounts[] = {1, 7, 8, 13, 256};
  for (uint32_t channels : {1u, 2u}) {
    for (double stepRatio : steps) {
      for (uint32_t frameCount : frameCounts) {
        for (uint32_t rampFrames : {0u, 5u, 120u}) {
          SCOPED_TRACE(::testing::Message() << "channels " << channels << " step " << stepRatio << " frames "
                                            << frameCount << " ramp " << rampFrames);
          // A ratio of 1.0 becomes 2^32, which is one source frame per output frame.
          const uint64_t step = static_cast<uint64_t>(stepRatio * 4294967296.0);
          const uint32_t startFraction = 0x9E3779B9u;
          // This is the integer frame after the last step, plus 4. It covers the four-point window
          // read at every position used.
          const size_t sourceFrames = static_cast<size_t>((startFraction + step * frameCount) >> 32) + 4;
          std::vector<float> source(sourceFrames * channels);
          for (float& s : source) s = sample(random);

          const float from[2] = {0.8f, 0.1f};
          const float to[2] = {0.2f, 0.6f};
          GainRamp ramp;
          // A zero-frame retarget sets the gains at once, so the second call ramps from exactly
          // `from` to `to`.
          RetargetRamp(&ramp, from[0], from[1], 0);
          RetargetRamp(&ramp, to[0], to[1], rampFrames);
          // The kernel adds into the buffer, so it is prefilled with 0.25, and 0.25 is subtracted
          // again in the comparison.
          std::vector<float> mix(2 * frameCount, 0.25f);  // adds to what is there
          MixResampled(source.data(), channels, startFraction, step, frameCount, &ramp, mix.data());

          std::vector<double> expected =
              Reference(source, channels, startFraction, step, frameCount, from, to, rampFrames);
          double worst = 0.0;
          for (size_t i = 0; i < mix.size(); ++i) worst = std::max(worst, std::fabs(mix[i] - 0.25 - expected[i]));
          EXPECT_LT(worst, 2e-5);
        }
      }
    }
  }
}

TEST_P(VoiceRendererFormTest, DirectKernelsApplyRampedGains) {
  for (bool pcm16 : {false, true}) {
    for (uint32_t channels : {1u, 2u}) {
      SCOPED_TRACE(::testing::Message() << "16-bit " << pcm16 << " channels " << channels);
      const uint32_t frameCount = 37;
      std::vector<int16_t> samples(frameCount * channels);
      std::vector<float> signal(samples.size());
      for (size_t i = 0; i < samples.size(); ++i) {
        // The values run from −9000 upward in steps of 300. Dividing by 32768 gives the float
        // kernel the same values the 16-bit kernel reads.
        samples[i] = static_cast<int16_t>(300 * static_cast<int>(i) - 9000);
        signal[i] = samples[i] / 32768.0f;
      }
      GainRamp ramp;
      RetargetRamp(&ramp, 1.0f, 0.0f, 0);
      // The left side falls from 1 to 0 and the right side rises from 0 to 1 over 10 frames. Frame
      // 0 gets 0.9 left and 0.1 right, and from frame 10 on the gains are 0 left and 1 right.
      RetargetRamp(&ramp, 0.0f, 1.0f, 10);
      std::vector<float> mix(2 * frameCount, 0.0f);
      if (pcm16)
        MixDirectPcm16(samples.data(), channels, frameCount, &ramp, mix.data());
      else
        MixDirect(signal.data(), channels, frameCount, &ramp, mix.data());
      for (uint32_t k = 0; k < frameCount; ++k) {
        const float left = k < 10 ? 1.0f - (k + 1) / 10.0f : 0.0f;
        const float right = 1.0f - left;
        EXPECT_NEAR(mix[2 * k], signal[k * channels] * left, 1e-6f);
        // The right side reads the frame's last channel: channel 0 for mono, channel 1 for stereo.
        EXPECT_NEAR(mix[2 * k + 1], signal[k * channels + channels - 1] * right, 1e-6f);
      }
    }
  }
}

// A spatial voice is mixed into a mono sum: exactly what the left side of the
// stereo mix gets, through each kernel, ramping or not, over runs of any length.
TEST_P(VoiceRendererFormTest, MonoSumsEqualTheStereoMixesLeftSide) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  for (uint32_t frameCount : {1u, 5u, 8u, 13u, 256u}) {
    for (uint32_t rampFrames : {0u, 6u, 300u}) {
      // The signal is longer than any kernel reads at step 0.91875, including the resampler's
      // four-point window.
      std::vector<float> signal(frameCount * 2 + 8);
      for (float& s : signal) s = sample(random);
      std::vector<int16_t> samples(signal.size());
      for (size_t i = 0; i < signal.size(); ++i) samples[i] = static_cast<int16_t>(signal[i] * 32000.0f);
      const uint64_t step = static_cast<uint64_t>(0.91875 * 4294967296.0);
      struct Kernel {
        const char* name;
        std::function<void(GainRamp*, float*)> stereo, mono;
      };
      const Kernel kernels[] = {
          {"resampled", [&](GainRamp* r, float* m) { MixResampled(signal.data(), 1, 0x9E3779B9u, step, frameCount, r, m); },
           [&](GainRamp* r, float* m) { MixResampled(signal.data(), 1, 0x9E3779B9u, step, frameCount, r, m, 1); }},
          {"direct", [&](GainRamp* r, float* m) { MixDirect(signal.data(), 1, frameCount, r, m); },
           [&](GainRamp* r, float* m) { MixDirect(signal.data(), 1, frameCount, r, m, 1); }},
          {"direct 16-bit", [&](GainRamp* r, float* m) { MixDirectPcm16(samples.data(), 1, frameCount, r, m); },
           [&](GainRamp* r, float* m) { MixDirectPcm16(samples.data(), 1, frameCount, r, m, 1); }},
      };
      for (const Kernel& kernel : kernels) {
        SCOPED_TRACE(::testing::Message() << kernel.name << " frames " << frameCount << " ramp " << rampFrames);
        GainRamp stereoRamp, monoRamp;
        // Both ramps get the same targets, so any difference comes from the output form alone.
        for (GainRamp* ramp : {&stereoRamp, &monoRamp}) {
          RetargetRamp(ramp, 0.3f, 0.3f, 0);
          RetargetRamp(ramp, 0.9f, 0.9f, rampFrames);
        }
        std::vector<float> stereo(2 * frameCount, 0.125f), mono(frameCount + 1, 0.125f);
        // The extra slot past the mono run catches a write beyond frameCount.
        mono[frameCount] = -7.0f;  // the guard must survive
        kernel.stereo(&stereoRamp, stereo.data());
        kernel.mono(&monoRamp, mono.data());
        // Equality must be exact, not near, because the mono sum has to be the same arithmetic as
        // the left side.
        for (uint32_t k = 0; k < frameCount; ++k) ASSERT_EQ(mono[k], stereo[2 * k]) << "frame " << k;
        EXPECT_EQ(mono[frameCount], -7.0f);
        // The ramp state after mixing must match as well, so the next run continues from the same
        // gain.
        EXPECT_EQ(monoRamp.side[0].current, stereoRamp.side[0].current);
        EXPECT_EQ(monoRamp.side[0].framesLeft, stereoRamp.side[0].framesLeft);
      }
    }
  }
}

// Each test runs once for each vector form in cpu::kAllVectorForms.
INSTANTIATE_TEST_SUITE_P(Forms, VoiceRendererFormTest, ::testing::ValuesIn(cpu::kAllVectorForms),
                         tavrik::testing::VectorFormTestName);

}  // namespace
}  // namespace tavrik::platform
