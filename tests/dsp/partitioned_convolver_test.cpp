// The FFT convolution behind long head responses: the transform in every
// vector form against the textbook DFT, the spectrum kernel's forms against the plain one, and the
// convolver against direct convolution over passes of every shape.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/fft.h"
#include "dsp/partitioned_convolver.h"
#include "dsp/vector_kernels.h"
#include "vector_form_fixture.h"

namespace tavrik::platform::testing {
namespace {

// sum += a · b (complex) over bins, one pair through the plain form.
void PlainMultiplyAdd(const float* aRe, const float* aIm, const float* bRe, const float* bIm, uint32_t bins,
                      float* sumRe, float* sumIm) {
  // The single pointers go in as one-element pointer arrays with a pair count of 1, so the
  // many-pair kernel of the plain form adds a·b into the sums and serves as the reference for
  // every form.
  KernelsFor(cpu::VectorForm::Plain).spectraMultiplyAdd(&aRe, &aIm, &bRe, &bIm, 1, bins, sumRe, sumIm);
}

// Instantiated below once for each form in cpu::kAllVectorForms, so the Fft under test runs in
// that form.
class FftForms : public tavrik::testing::VectorFormTest {};

// Forward is checked against an O(n²) DFT summed in double, and Inverse is checked by
// round-tripping back to the input.
TEST_P(FftForms, MatchTheDiscreteTransformAndInvert) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  // 128 is included because that size has its own vector form.
  for (uint32_t size : {64u, 128u, 512u}) {
    SCOPED_TRACE(size);
    std::vector<float> re(size), im(size);
    for (uint32_t i = 0; i < size; ++i) {
      re[i] = value(random);
      im[i] = value(random);
    }
    // Forward and Inverse work in place, so the original input is copied first for both
    // comparisons.
    const std::vector<float> inputRe = re, inputIm = im;
    Fft fft(size);
    fft.Forward(re.data(), im.data());
    for (uint32_t k = 0; k < size; ++k) {
      std::complex<double> expected;
      for (uint32_t n = 0; n < size; ++n)
        expected += std::complex<double>(inputRe[n], inputIm[n]) * std::polar(1.0, -2.0 * M_PI * k * n / size);
      // Forward may leave bins in its own order, so bin k is read from the place BinIndex gives.
      const uint32_t at = fft.BinIndex(k);
      // The tolerance grows with size because each bin sums size terms of magnitude up to √2; at
      // 512 points it is 0.0512.
      ASSERT_NEAR(re[at], expected.real(), 1e-4 * size) << "bin " << k;
      ASSERT_NEAR(im[at], expected.imag(), 1e-4 * size) << "bin " << k;
    }
    // Inverse takes the layout Forward left and returns natural order unnormalised, so each sample
    // is size times the input before the division.
    fft.Inverse(re.data(), im.data());
    for (uint32_t n = 0; n < size; ++n) {
      ASSERT_NEAR(re[n] / size, inputRe[n], 1e-5) << n;
      ASSERT_NEAR(im[n] / size, inputIm[n], 1e-5) << n;
    }
  }
}
// Two real signals packed into one transform come apart as the transforms
// of each: every bin, at every size (the 128-point vector form has its own
// map of mirrored bins).
TEST_P(FftForms, SplitTwoRealMatchesTheirOwnTransforms) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (uint32_t size : {64u, 128u, 512u}) {
    SCOPED_TRACE(size);
    Fft fft(size);
    std::vector<float> a(size), b(size);
    for (float& v : a) v = value(random);
    for (float& v : b) v = value(random);
    // Signal a goes in as the real part and b as the imaginary part of one complex transform.
    std::vector<float> packedRe = a, packedIm = b;
    fft.Forward(packedRe.data(), packedIm.data());
    // Every output is prefilled with 99, so any place that SplitTwoReal leaves unwritten fails the
    // comparison.
    std::vector<float> aRe(size, 99.0f), aIm(size, 99.0f), bRe(size, 99.0f), bIm(size, 99.0f);
    fft.SplitTwoReal(packedRe.data(), packedIm.data(), aRe.data(), aIm.data(), bRe.data(), bIm.data());
    // The expected spectra come from transforming each real signal alone with a zero imaginary
    // part.
    std::vector<float> expectedARe = a, expectedAIm(size, 0.0f), expectedBRe = b, expectedBIm(size, 0.0f);
    fft.Forward(expectedARe.data(), expectedAIm.data());
    fft.Forward(expectedBRe.data(), expectedBIm.data());
    // Places are compared directly, not through BinIndex, so the split outputs must share
    // Forward's layout.
    for (uint32_t p = 0; p < size; ++p) {
      ASSERT_NEAR(aRe[p], expectedARe[p], 1e-5 * size) << "place " << p;
      ASSERT_NEAR(aIm[p], expectedAIm[p], 1e-5 * size) << "place " << p;
      ASSERT_NEAR(bRe[p], expectedBRe[p], 1e-5 * size) << "place " << p;
      ASSERT_NEAR(bIm[p], expectedBIm[p], 1e-5 * size) << "place " << p;
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Forms, FftForms, ::testing::ValuesIn(cpu::kAllVectorForms),
                         tavrik::testing::VectorFormTestName);

class SpectrumMultiplyForms : public tavrik::testing::VectorFormTest {};

TEST_P(SpectrumMultiplyForms, MatchPlain) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  // These counts fall short of, equal and run past a multiple of eight, so any vector loop and its
  // tail are both exercised.
  for (uint32_t bins : {1u, 7u, 8u, 13u, 128u}) {
    std::vector<float> a[2], b[2], expected[2], got[2];
    // The sums start random rather than zero, so the kernel is checked for adding into them, not
    // overwriting them.
    for (auto* v : {a, b, expected}) {
      for (int part = 0; part < 2; ++part) {
        v[part].resize(bins);
        for (float& x : v[part]) x = value(random);
      }
    }
    // got starts from the same random sums as expected.
    got[0] = expected[0];
    got[1] = expected[1];
    PlainMultiplyAdd(a[0].data(), a[1].data(), b[0].data(), b[1].data(), bins, expected[0].data(),
                             expected[1].data());
    const float* aRe = a[0].data();
    const float* aIm = a[1].data();
    const float* bRe = b[0].data();
    const float* bIm = b[1].data();
    // Kernels() is the form under test, run on the same single pair.
    Kernels().spectraMultiplyAdd(&aRe, &aIm, &bRe, &bIm, 1, bins, got[0].data(), got[1].data());
    for (int part = 0; part < 2; ++part)
      for (uint32_t k = 0; k < bins; ++k) ASSERT_NEAR(got[part][k], expected[part][k], 1e-6f) << bins << " bins";
  }
}
TEST_P(SpectrumMultiplyForms, ManyPairsAtOnceMatchOneAfterAnother) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  // With zero pairs the kernel must leave both sums exactly as they started.
  for (uint32_t pairs : {0u, 1u, 3u, 16u}) {
    for (uint32_t bins : {1u, 7u, 8u, 13u, 128u}) {
      SCOPED_TRACE(::testing::Message() << pairs << " pairs, " << bins << " bins");
      // The parts are laid out four per pair: aRe, aIm, bRe, bIm.
      std::vector<std::vector<float>> parts(4 * pairs, std::vector<float>(bins));
      for (auto& part : parts)
        for (float& x : part) x = value(random);
      std::vector<float> expected[2], got[2];
      for (int part = 0; part < 2; ++part) {
        expected[part].resize(bins);
        for (float& x : expected[part]) x = value(random);
        got[part] = expected[part];
      }
      std::vector<const float*> aRe, aIm, bRe, bIm;
      for (uint32_t p = 0; p < pairs; ++p) {
        aRe.push_back(parts[4 * p].data());
        aIm.push_back(parts[4 * p + 1].data());
        bRe.push_back(parts[4 * p + 2].data());
        bIm.push_back(parts[4 * p + 3].data());
        // The reference adds the pairs one after another into expected.
        PlainMultiplyAdd(aRe[p], aIm[p], bRe[p], bIm[p], bins, expected[0].data(), expected[1].data());
      }
      // All pairs go through in one call; the tolerance is looser than for a single pair because
      // up to 16 products are summed per bin.
      Kernels().spectraMultiplyAdd(aRe.data(), aIm.data(), bRe.data(), bIm.data(), pairs, bins, got[0].data(),
                                    got[1].data());
      for (int part = 0; part < 2; ++part)
        for (uint32_t k = 0; k < bins; ++k) ASSERT_NEAR(got[part][k], expected[part][k], 1e-5f) << "bin " << k;
    }
  }
}
// Two blocks at once equal each block's sum over the partitions alone: the
// newer against spectra 0..n-1, the older against 1..n.
TEST_P(SpectrumMultiplyForms, TwoBlocksAtOnceMatchEachAlone) {
  std::mt19937 random(13);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  // With zero partitions all four outputs must come back as zeros even though got was prefilled
  // with 99.
  for (uint32_t partitions : {0u, 1u, 2u, 8u, 17u}) {
    for (uint32_t bins : {1u, 7u, 8u, 13u, 128u}) {
      SCOPED_TRACE(::testing::Message() << partitions << " partitions, " << bins << " bins");
      auto randomParts = [&](uint32_t count) {
        std::vector<std::vector<float>> parts(count, std::vector<float>(bins));
        for (auto& part : parts)
          for (float& x : part) x = value(random);
        return parts;
      };
      // a has one more spectrum than b. With 2 partitions, sums 0 and 1 are a0·b0 + a1·b1, and
      // sums 2 and 3 are a1·b0 + a2·b1.
      const auto aRe = randomParts(partitions + 1), aIm = randomParts(partitions + 1);
      const auto bRe = randomParts(partitions), bIm = randomParts(partitions);
      auto pointers = [](const std::vector<std::vector<float>>& parts) {
        std::vector<const float*> p;
        for (const auto& part : parts) p.push_back(part.data());
        return p;
      };
      const auto pa = pointers(aRe), pai = pointers(aIm), pb = pointers(bRe), pbi = pointers(bIm);
      std::vector<float> expected[4], got[4];
      for (int i = 0; i < 4; ++i) {
        expected[i].assign(bins, 0.0f);
        got[i].assign(bins, 99.0f);  // written, not added to
      }
      for (uint32_t p = 0; p < partitions; ++p) {
        PlainMultiplyAdd(pa[p], pai[p], pb[p], pbi[p], bins, expected[0].data(), expected[1].data());
        PlainMultiplyAdd(pa[p + 1], pai[p + 1], pb[p], pbi[p], bins, expected[2].data(), expected[3].data());
      }
      // The four outputs are the newer block's re and im, then the older block's re and im.
      Kernels().twoBlockMultiply(pa.data(), pai.data(), pb.data(), pbi.data(), partitions, bins, got[0].data(),
                                  got[1].data(), got[2].data(), got[3].data());
      for (int i = 0; i < 4; ++i)
        for (uint32_t k = 0; k < bins; ++k) ASSERT_NEAR(got[i][k], expected[i][k], 1e-5f) << "sum " << i << ", bin " << k;
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Forms, SpectrumMultiplyForms, ::testing::ValuesIn(cpu::kAllVectorForms),
                         tavrik::testing::VectorFormTestName);

// Direct convolution of the whole signal, for comparison.
std::vector<float> Convolve(const std::vector<float>& signal, const std::vector<float>& response) {
  // The output keeps only the signal's length, and taps that would reach before the first sample
  // count as silence (k ≤ i). Sums are taken in double so the reference adds little error of its
  // own.
  std::vector<float> out(signal.size(), 0.0f);
  for (size_t i = 0; i < signal.size(); ++i) {
    double sum = 0.0;
    for (size_t k = 0; k < response.size() && k <= i; ++k) sum += static_cast<double>(response[k]) * signal[i - k];
    out[i] = static_cast<float>(sum);
  }
  return out;
}

// Renders a signal through two filters at once (as a crossfade does) in
// passes of the given sizes, with the signal's past kept before each pass
// as the voice renderer keeps it.
struct Rendered {
  std::vector<float> ears[2][2];  // [filter][ear]
};
Rendered RenderInPasses(const std::vector<float>& signal, const std::vector<float> responses[2][2],
                        const std::vector<uint32_t>& passSizes) {
  // One convolver serves both filters, as it does for a crossfade.
  PartitionedConvolver convolver;
  SpectralFilter filters[2];
  // History is sized for the longer of the two filters, taken as the larger partition count.
  uint32_t partitions = 0;
  for (int f = 0; f < 2; ++f) {
    const float* taps[2] = {responses[f][0].data(), responses[f][1].data()};
    // Only ear 0's length is passed; here both ears always have tapCount taps.
    convolver.BuildFilter(taps, static_cast<uint32_t>(responses[f][0].size()), &filters[f]);
    partitions = std::max(partitions, filters[f].partitionCount);
  }
  // HistoryFrames zeros go before the signal, so the convolver can look back past frame 0 and find
  // silence there.
  const uint32_t past = PartitionedConvolver::HistoryFrames(partitions);
  std::vector<float> padded(past, 0.0f);
  padded.insert(padded.end(), signal.begin(), signal.end());
  // Prepare gets the first real frame, with the zero history behind it.
  convolver.Prepare(partitions, padded.data() + past);
  Rendered rendered;
  for (auto& filter : rendered.ears)
    for (auto& ear : filter) ear.resize(signal.size());
  SpectralFilter* both[2] = {&filters[0], &filters[1]};
  size_t at = 0;
  // Pass sizes repeat in turn, and the last pass is cut to what remains. With {256, 224}, six
  // rounds cover 2880 frames, and the thirteenth pass takes the remaining 120 instead of 256.
  for (size_t pass = 0; at < signal.size(); ++pass) {
    const uint32_t frames =
        static_cast<uint32_t>(std::min<size_t>(passSizes[pass % passSizes.size()], signal.size() - at));
    // outputs[filter][ear] point at this pass's place in each rendered channel.
    float* outputs[2][2] = {{rendered.ears[0][0].data() + at, rendered.ears[0][1].data() + at},
                            {rendered.ears[1][0].data() + at, rendered.ears[1][1].data() + at}};
    // The input pointer advances with at, so each pass sees its own frames with everything before
    // them still in the padded buffer.
    convolver.Render(padded.data() + past + at, frames, both, 2, outputs);
    at += frames;
  }
  return rendered;
}

TEST(PartitionedConvolverTest, MatchesDirectConvolutionInPassesOfAnySize) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  // 3000 frames is not a multiple of any pass shape, so every shape ends on a short pass.
  std::vector<float> signal(3000);
  for (float& v : signal) v = value(random);
  const struct {
    const char* name;
    std::vector<uint32_t> passSizes;
  } shapes[] = {
      {"whole blocks", {256}},
      {"256 then 224", {256, 224}},
      {"ragged", {1, 63, 100, 7, 256, 65, 64, 3}},
      {"single frames", {1}},
  };
  // The tap counts are a single tap, exactly 64 and one past it, and two long responses.
  for (uint32_t tapCount : {1u, 64u, 65u, 600u, 913u}) {
    std::vector<float> responses[2][2];
    for (auto& filter : responses) {
      for (auto& ear : filter) {
        ear.resize(tapCount);
        // Decaying, as a head response does, so late taps still count.
        for (uint32_t i = 0; i < tapCount; ++i) ear[i] = value(random) * std::exp(-3.0f * i / tapCount);
      }
    }
    for (const auto& shape : shapes) {
      SCOPED_TRACE(::testing::Message() << tapCount << " taps, passes " << shape.name);
      const Rendered rendered = RenderInPasses(signal, responses, shape.passSizes);
      for (int f = 0; f < 2; ++f) {
        for (int ear = 0; ear < 2; ++ear) {
          // Each filter and ear is compared frame by frame against the direct convolution of the
          // whole signal.
          const std::vector<float> expected = Convolve(signal, responses[f][ear]);
          for (size_t i = 0; i < signal.size(); ++i)
            ASSERT_NEAR(rendered.ears[f][ear][i], expected[i], 2e-4f) << "filter " << f << " ear " << ear << " frame " << i;
        }
      }
    }
  }
}

// The spectra kept for the past are recomputed from the signal when the
// convolver comes into use mid-stream (or a longer filter needs more of
// them), so the output is at once what it would have been all along.
TEST(PartitionedConvolverTest, ComingIntoUseMidStreamHearsThePast) {
  std::mt19937 random(13);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> signal(2048);
  for (float& v : signal) v = value(random);
  std::vector<float> shortResponse(100), longResponse(700);
  for (float& v : shortResponse) v = value(random);
  for (float& v : longResponse) v = value(random);
  PartitionedConvolver convolver;
  SpectralFilter shortFilter, longFilter;
  // Both ears share one response, so left and right must each equal the same direct convolution.
  const float* shortTaps[2] = {shortResponse.data(), shortResponse.data()};
  const float* longTaps[2] = {longResponse.data(), longResponse.data()};
  convolver.BuildFilter(shortTaps, 100, &shortFilter);
  convolver.BuildFilter(longTaps, 700, &longFilter);
  // History is sized for the long filter, so both filters can run from the one padded buffer.
  const uint32_t past = PartitionedConvolver::HistoryFrames(longFilter.partitionCount);
  std::vector<float> padded(past, 0.0f);
  padded.insert(padded.end(), signal.begin(), signal.end());
  std::vector<float> left(signal.size()), right(signal.size());
  auto render = [&](SpectralFilter* filter, size_t from, uint32_t frames) {
    float* outputs[1][2] = {{left.data() + from, right.data() + from}};
    convolver.Render(padded.data() + past + from, frames, &filter, 1, outputs);
  };
  // Short filter from the start (mid-block at the switch), then a pass
  // without the convolver, then the long one.
  convolver.Prepare(shortFilter.partitionCount, padded.data() + past);
  render(&shortFilter, 0, 256);
  render(&shortFilter, 256, 100);
  // Switching to the long filter at frame 356 calls Prepare with its larger partition count, so
  // the convolver must rebuild the spectra of the frames before 356 from the padded signal.
  convolver.Prepare(longFilter.partitionCount, padded.data() + past + 356);
  render(&longFilter, 356, 300);
  convolver.MarkStale();  // frames 656 to 900 go by unrendered
  // After MarkStale, Prepare at frame 900 must rebuild the past from the signal before 900 rather
  // than reuse spectra from before the gap.
  convolver.Prepare(longFilter.partitionCount, padded.data() + past + 900);
  // 1148 frames run from 900 to the end of the 2048-frame signal.
  render(&longFilter, 900, 1148);
  const std::vector<float> expectedShort = Convolve(signal, shortResponse);
  const std::vector<float> expectedLong = Convolve(signal, longResponse);
  for (size_t i = 0; i < signal.size(); ++i) {
    // Frames 656 to 899 were never rendered, so their outputs are not checked.
    if (i >= 656 && i < 900) continue;
    // Frames before the switch at 356 went through the short filter, and later ones through the
    // long filter.
    const float expected = i < 356 ? expectedShort[i] : expectedLong[i];
    ASSERT_NEAR(left[i], expected, 2e-4f) << i;
    ASSERT_NEAR(right[i], expected, 2e-4f) << i;
  }
}

}  // namespace
}  // namespace tavrik::platform::testing
