// The resampler that brings head responses to the output rate: its lengths,
// tones in the pass band carried through in level and time, tones above the
// new Nyquist frequency removed, and an impulse kept at its time.
#include "dsp/response_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavrik::platform::testing {
namespace {

std::vector<float> Tone(uint32_t rateHz, double hz, uint32_t length) {
  std::vector<float> tone(length);
  for (uint32_t i = 0; i < length; ++i) tone[i] = static_cast<float>(std::sin(2.0 * M_PI * hz * i / rateHz));
  return tone;
}

TEST(ResponseResamplerTest, LengthIsTheDurationRoundedUp) {
  const struct {
    uint32_t fromHz, toHz, in, out;
  } cases[] = {
      {44100, 48000, 512, 558}, {48000, 44100, 558, 513}, {44100, 22050, 512, 256},
      {44100, 96000, 512, 1115}, {8000, 48000, 1, 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResponseResampler(c.fromHz, c.toHz, c.in).OutputLength(), c.out) << c.fromHz << " -> " << c.toHz;
  }
}

TEST(ResponseResamplerTest, PassesTheBandAndStopsWhatTheNewRateCannotHold) {
  const struct {
    uint32_t fromHz, toHz;
    double hz;
    bool passes;
  } cases[] = {
      {44100, 48000, 1000.0, true},   {44100, 48000, 16000.0, true}, {48000, 44100, 17000.0, true},
      {48000, 22050, 8000.0, true},   {48000, 22050, 15000.0, false}, {44100, 11025, 7000.0, false},
      {22050, 96000, 9000.0, true},
  };
  constexpr uint32_t kLength = 4096;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fromHz << " -> " << c.toHz << " Hz, tone " << c.hz);
    const ResponseResampler resampler(c.fromHz, c.toHz, kLength);
    std::vector<float> out(resampler.OutputLength());
    resampler.Resample(Tone(c.fromHz, c.hz, kLength).data(), out.data());
    const std::vector<float> expected = Tone(c.toHz, c.hz, resampler.OutputLength());
    // Away from the ends, where the silence around the signal is heard.
    const size_t margin = resampler.OutputLength() / 8;
    double worst = 0.0;
    for (size_t i = margin; i + margin < out.size(); ++i) {
      worst = std::max(worst, std::fabs(static_cast<double>(c.passes ? out[i] - expected[i] : out[i])));
    }
    EXPECT_LT(worst, 1e-3);  // -60 dB
  }
}

TEST(ResponseResamplerTest, AnImpulseStaysAtItsTime) {
  for (uint32_t at : {0u, 37u, 100u, 511u}) {
    std::vector<float> impulse(512, 0.0f);
    impulse[at] = 1.0f;
    const ResponseResampler resampler(44100, 48000, 512);
    std::vector<float> out(resampler.OutputLength());
    resampler.Resample(impulse.data(), out.data());
    const size_t peak = std::max_element(out.begin(), out.end(),
                                         [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
                        out.begin();
    EXPECT_NEAR(static_cast<double>(peak), at * 48000.0 / 44100.0, 0.5) << at;
  }
}

}  // namespace
}  // namespace tavrik::platform::testing
