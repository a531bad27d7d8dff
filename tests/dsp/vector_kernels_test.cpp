// Every kernel of the vector table, run in each form the processor has
// against the plain form on the same input: lengths that end inside and
// after the vector loops, ramped and constant gains, mono and stereo mixes,
// the FFT both ways and the spectral products.
// Where a form adds in the plain order the results must match bit for bit;
// where it rounds its own way (the resampler's fraction and cubic, stepped
// gains, fused multiply-adds), within a stated tolerance. Under the plain cap
// every kernel must give the plain result exactly: that is the plain form
// running.
#include "dsp/vector_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/catmull_rom.h"
#include "dsp/compact_bins.h"
#include "dsp/fft.h"
#include "vector_form_fixture.h"

namespace tavrik::platform::testing {
namespace {

// Frame counts around the 4-, 8- and 32-lane loops and their tails.
constexpr uint32_t kFrameCounts[] = {0, 1, 3, 4, 5, 8, 9, 15, 16, 31, 32, 33, 67, 256};

std::vector<float> Noise(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> out(count);
  for (float& v : out) v = value(random);
  return out;
}

class VectorKernelsTest : public tavrik::testing::VectorFormTest {
 protected:
  const VectorKernels& Plain() const { return KernelsFor(cpu::VectorForm::Plain); }
  // 0 under the plain cap, where the plain form itself must be running.
  float Tolerance(float formTolerance) const { return GetParam() == cpu::VectorForm::Plain ? 0.0f : formTolerance; }
};

void ExpectClose(const std::vector<float>& got, const std::vector<float>& expected, float tolerance,
                 const std::string& what) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (tolerance == 0.0f) {
      ASSERT_EQ(std::memcmp(&got[i], &expected[i], sizeof(float)), 0)
          << what << ", sample " << i << ": " << got[i] << " vs " << expected[i];
    } else {
      ASSERT_NEAR(got[i], expected[i], tolerance) << what << ", sample " << i;
    }
  }
}

TEST_P(VectorKernelsTest, ExactKernelsMatchPlainBitForBit) {
  for (uint32_t frames : kFrameCounts) {
    const std::string at = std::to_string(frames) + " frames";
    // Past full scale both ways, and the halfway points that round to even.
    std::vector<float> mix = Noise(2 * frames, frames);
    for (size_t i = 0; i < mix.size(); i += 5) mix[i] *= 1.7f;
    for (size_t i = 3; i < mix.size(); i += 7) mix[i] = (static_cast<float>(i) + 0.5f) / 32768.0f;
    for (float master : {1.0f, 0.31f}) {
      std::vector<uint8_t> expected(4 * frames, 0xAA), got(4 * frames, 0x55);
      Plain().toPcm16(mix.data(), 2 * frames, master, expected.data());
      Kernels().toPcm16(mix.data(), 2 * frames, master, got.data());
      ASSERT_EQ(got, expected) << "toPcm16, " << at << ", master " << master;
    }

    const std::vector<float> left = Noise(frames, 1), right = Noise(frames, 2);
    std::vector<float> expected = Noise(2 * frames, 3), got = expected;
    Plain().addEars(left.data(), right.data(), frames, expected.data());
    Kernels().addEars(left.data(), right.data(), frames, got.data());
    ExpectClose(got, expected, 0.0f, "addEars, " + at);

    // Constant gains: every form multiplies by the same gain.
    const LinearGains constant{0.7f, 0.0f, -0.4f, 0.0f};
    std::vector<int16_t> pcm(2 * frames);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(mix[i] * 30000.0f);
    for (uint32_t channels : {1u, 2u}) {
      for (uint32_t mixChannels : {1u, 2u}) {
        const std::string how = at + ", " + std::to_string(channels) + " into " + std::to_string(mixChannels);
        std::vector<float> expectedMix = Noise(2 * frames, 4), gotMix = expectedMix;
        Plain().mixDirect(mix.data(), channels, frames, constant, mixChannels, expectedMix.data());
        Kernels().mixDirect(mix.data(), channels, frames, constant, mixChannels, gotMix.data());
        ExpectClose(gotMix, expectedMix, 0.0f, "mixDirect, " + how);
        Plain().mixDirectPcm16(pcm.data(), channels, frames, constant, mixChannels, expectedMix.data());
        Kernels().mixDirectPcm16(pcm.data(), channels, frames, constant, mixChannels, gotMix.data());
        ExpectClose(gotMix, expectedMix, 0.0f, "mixDirectPcm16, " + how);
      }
    }

    const std::vector<float> a = Noise(frames, 5), b = Noise(frames, 6);
    const float plainSum = Plain().dotProduct(a.data(), b.data(), frames);
    const float sum = Kernels().dotProduct(a.data(), b.data(), frames);
    ASSERT_EQ(std::memcmp(&sum, &plainSum, sizeof(float)), 0) << "dotProduct, " << at;
  }
}

TEST_P(VectorKernelsTest, RoundingKernelsMatchPlainWithinTolerance) {
  // 32.32 steps: unity, slower, faster, a fraction with low bits set (the
  // vector forms keep only the top 24 of them).
  const uint64_t steps[] = {kPositionOne, kPositionOne * 3 / 4 + 12345, kPositionOne * 19 / 10, kPositionOne + 1};
  const LinearGains ramp{0.2f, 0.003f, 0.9f, -0.002f};
  for (uint32_t frames : kFrameCounts) {
    for (uint64_t step : steps) {
      const uint64_t start = 0x9ABCDEF1u;  // a fraction with all its bits in use
      const size_t sourceFrames = ((start + step * frames) >> kPositionFractionBits) + 4;
      const std::vector<float> source = Noise(sourceFrames, frames);
      const std::string at = std::to_string(frames) + " frames, step " + std::to_string(step);

      std::vector<float> expected(frames), got(frames);
      Plain().resampleMono(source.data(), start, step, frames, expected.data());
      Kernels().resampleMono(source.data(), start, step, frames, got.data());
      ExpectClose(got, expected, Tolerance(2e-6f), "resampleMono, " + at);

      for (uint32_t mixChannels : {1u, 2u}) {
        std::vector<float> expectedMix = Noise(2 * frames, 7), gotMix = expectedMix;
        Plain().mixResampledMono(source.data(), start, step, frames, ramp, mixChannels, expectedMix.data());
        Kernels().mixResampledMono(source.data(), start, step, frames, ramp, mixChannels, gotMix.data());
        ExpectClose(gotMix, expectedMix, Tolerance(1e-5f),
                    "mixResampledMono into " + std::to_string(mixChannels) + ", " + at);
      }
    }
    // Ramped gains step by adding in the vector forms.
    const std::vector<float> signal = Noise(2 * frames, 8);
    for (uint32_t channels : {1u, 2u}) {
      std::vector<float> expectedMix = Noise(2 * frames, 9), gotMix = expectedMix;
      Plain().mixDirect(signal.data(), channels, frames, ramp, 2, expectedMix.data());
      Kernels().mixDirect(signal.data(), channels, frames, ramp, 2, gotMix.data());
      ExpectClose(gotMix, expectedMix, Tolerance(1e-5f), "ramped mixDirect, " + std::to_string(channels) + " channels");
    }
  }
  for (uint32_t taps : {1u, 7u, 32u, 531u}) {
    for (uint32_t frames : kFrameCounts) {
      const std::vector<float> input = Noise(taps - 1 + frames, taps), reversed = Noise(taps, frames);
      // The right ear the same response reversed again, so a swapped or shifted ear shows.
      const std::vector<float> reversedRight(reversed.rbegin(), reversed.rend());
      const float tolerance = Tolerance(2e-5f * std::sqrt(static_cast<float>(taps)));
      const std::string at = std::to_string(taps) + " taps, " + std::to_string(frames) + " frames";
      std::vector<float> expected(frames), got(frames, 99.0f);
      Plain().hrtfFir(input.data(), reversed.data(), taps, frames, expected.data());
      Kernels().hrtfFir(input.data(), reversed.data(), taps, frames, got.data());
      ExpectClose(got, expected, tolerance, "hrtfFir, " + at);
      std::vector<float> expectedRight(frames), gotLeft(frames, 99.0f), gotRight(frames, 99.0f);
      Plain().hrtfFir(input.data(), reversedRight.data(), taps, frames, expectedRight.data());
      Kernels().hrtfFirPair(input.data(), reversed.data(), reversedRight.data(), taps, frames, gotLeft.data(),
                            gotRight.data());
      ExpectClose(gotLeft, expected, tolerance, "hrtfFirPair left, " + at);
      ExpectClose(gotRight, expectedRight, tolerance, "hrtfFirPair right, " + at);
    }
  }
}

TEST_P(VectorKernelsTest, SpectralKernelsMatchPlainWithinTolerance) {
  // The FFT of the HRTF convolver and one larger, each way and split.
  for (uint32_t size : {128u, 512u}) {
    const Fft fft(size);
    const std::vector<float> re = Noise(size, size), im = Noise(size, size + 1);
    const float tolerance = Tolerance(1e-5f * std::sqrt(static_cast<float>(size)));
    const std::string at = "size " + std::to_string(size);
    std::vector<float> expectedRe = re, expectedIm = im, gotRe = re, gotIm = im;
    Plain().fftForward(fft, expectedRe.data(), expectedIm.data());
    Kernels().fftForward(fft, gotRe.data(), gotIm.data());
    ExpectClose(gotRe, expectedRe, tolerance, "fftForward re, " + at);
    ExpectClose(gotIm, expectedIm, tolerance, "fftForward im, " + at);
    expectedRe = gotRe = re;
    expectedIm = gotIm = im;
    Plain().fftInverse(fft, expectedRe.data(), expectedIm.data());
    Kernels().fftInverse(fft, gotRe.data(), gotIm.data());
    ExpectClose(gotRe, expectedRe, tolerance, "fftInverse re, " + at);
    ExpectClose(gotIm, expectedIm, tolerance, "fftInverse im, " + at);
    std::vector<std::vector<float>> expected(4, std::vector<float>(size)), got(4, std::vector<float>(size, 99.0f));
    Plain().fftSplitTwoReal(fft, re.data(), im.data(), expected[0].data(), expected[1].data(), expected[2].data(),
                            expected[3].data());
    Kernels().fftSplitTwoReal(fft, re.data(), im.data(), got[0].data(), got[1].data(), got[2].data(), got[3].data());
    for (int part = 0; part < 4; ++part)
      ExpectClose(got[part], expected[part], Tolerance(1e-6f),
                  "fftSplitTwoReal part " + std::to_string(part) + ", " + at);
  }
  // Bin counts around the 8-lane loop; three partitions (four block spectra).
  for (uint32_t bins : {1u, 8u, 13u, 65u}) {
    std::vector<std::vector<float>> spectra;
    for (uint32_t n = 0; n < 14; ++n) spectra.push_back(Noise(bins, 100 * bins + n));
    const float* aRe[4] = {spectra[0].data(), spectra[1].data(), spectra[2].data(), spectra[3].data()};
    const float* aIm[4] = {spectra[4].data(), spectra[5].data(), spectra[6].data(), spectra[7].data()};
    const float* bRe[3] = {spectra[8].data(), spectra[9].data(), spectra[10].data()};
    const float* bIm[3] = {spectra[11].data(), spectra[12].data(), spectra[13].data()};
    const std::string at = std::to_string(bins) + " bins";
    std::vector<std::vector<float>> expected(4, Noise(bins, 7)), got = expected;
    Plain().spectraMultiplyAdd(aRe, aIm, bRe, bIm, 3, bins, expected[0].data(), expected[1].data());
    Kernels().spectraMultiplyAdd(aRe, aIm, bRe, bIm, 3, bins, got[0].data(), got[1].data());
    Plain().twoBlockMultiply(aRe, aIm, bRe, bIm, 3, bins, expected[0].data(), expected[1].data(), expected[2].data(),
                             expected[3].data());
    Kernels().twoBlockMultiply(aRe, aIm, bRe, bIm, 3, bins, got[0].data(), got[1].data(), got[2].data(), got[3].data());
    for (int part = 0; part < 4; ++part)
      ExpectClose(got[part], expected[part], Tolerance(1e-5f), "spectra part " + std::to_string(part) + ", " + at);

    std::vector<std::vector<uint16_t>> halves(4, std::vector<uint16_t>(bins));
    for (uint32_t i = 0; i < 4; ++i) {
      for (uint32_t k = 0; k < bins; ++k) halves[i][k] = HalfFromFloat(spectra[i][k]);
    }
    const uint16_t* const parts[4] = {halves[0].data(), halves[1].data(), halves[2].data(), halves[3].data()};
    const float weights[4] = {0.1f, 0.4f, 0.3f, 0.2f};
    std::vector<float> expectedBlend(bins), gotBlend(bins, 99.0f);
    Plain().blendHalves(parts, weights, bins, expectedBlend.data());
    Kernels().blendHalves(parts, weights, bins, gotBlend.data());
    ExpectClose(gotBlend, expectedBlend, Tolerance(1e-6f), "blendHalves, " + at);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, VectorKernelsTest, ::testing::ValuesIn(cpu::kAllVectorForms),
                         tavrik::testing::VectorFormTestName);

}  // namespace
}  // namespace tavrik::platform::testing
