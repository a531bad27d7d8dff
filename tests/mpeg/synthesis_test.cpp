#include "mpeg/synthesis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "vector_form_fixture.h"

namespace tavrik::mpeg {
namespace {

TEST(SynthesisTest, TruncatesTowardZeroAndClamps) {
  struct Case {
    float windowSum;
    int16_t sample;
  };
  const Case cases[] = {
      {40000.7f, 32767}, {-40000.7f, -32768}, {1.9f, 1},          {-1.9f, -1},
      {32767.9f, 32767}, {-32768.9f, -32768}, {0.99f, 0},         {-0.99f, 0},
      {NAN, -32768},     {INFINITY, 32767},   {-INFINITY, -32768},
  };
  for (const Case& c : cases) EXPECT_EQ(Synthesis::ToSample(c.windowSum), c.sample) << c.windowSum;
}

TEST(SynthesisTest, SilenceStaysSilentAndPositionWrapsAfter16Slots) {
  Synthesis synthesis;
  synthesis.SetChannelCount(2);
  const std::vector<float> zeros(36 * 64, 0.0f);
  std::vector<int16_t> pcm(36 * 64, 123);
  for (uint32_t slot = 0; slot < 16; ++slot) {
    EXPECT_EQ(synthesis.Position(0), (512 - 32 * slot) % 512);
    synthesis.SynthesizeLayer12(1, zeros.data() + slot * 64, pcm.data() + slot * 64);
  }
  EXPECT_EQ(synthesis.Position(0), 0u);
  EXPECT_EQ(synthesis.Position(1), 0u);
  synthesis.SynthesizeLayer12(20, zeros.data(), pcm.data() + 16 * 64);
  for (int16_t sample : pcm) ASSERT_EQ(sample, 0);
}

// The standard's synthesis, literally: V by the 64 x 32 matrixing into a
// 1024-value shift register, U from alternate halves of it, windowed by D, in
// double precision. It checks the fast transform, the ring of V vectors and
// the window layout of the filterbank (D itself is checked by the Layer III
// conformance streams).
class DirectSynthesis {
 public:
  DirectSynthesis() : v_(1024, 0.0) {}

  void Slot(const float* subbands, double* out) {
    for (int i = 1023; i >= 64; --i) v_[i] = v_[i - 64];
    const double pi = 4.0 * std::atan(1.0);
    for (int i = 0; i < 64; ++i) {
      double sum = 0;
      for (int k = 0; k < 32; ++k) sum += std::cos((16 + i) * (2 * k + 1) * pi / 64.0) * subbands[k];
      v_[i] = sum;
    }
    for (int j = 0; j < 32; ++j) {
      double sum = 0;
      for (int i = 0; i < 8; ++i) {
        sum += v_[128 * i + j] * Synthesis::WindowCoefficient(64 * i + j);
        sum += v_[128 * i + 96 + j] * Synthesis::WindowCoefficient(64 * i + 32 + j);
      }
      out[j] = sum;
    }
  }

 private:
  std::vector<double> v_;
};

TEST(SynthesisTest, MatchesTheStandardsFilterbank) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-6000.0f, 6000.0f);
  Synthesis synthesis;
  synthesis.SetChannelCount(1);
  DirectSynthesis direct;
  int mismatches = 0;
  for (int slot = 0; slot < 40; ++slot) {
    float subbands[32];
    for (float& s : subbands) s = value(random);
    int16_t fast[32];
    double exact[32];
    synthesis.SynthesizeLayer12(1, subbands, fast);
    direct.Slot(subbands, exact);
    for (int j = 0; j < 32; ++j) {
      const double clamped = std::clamp(exact[j], -32768.0, 32767.0);
      // Single-precision rounding may move a sum across an integer.
      ASSERT_NEAR(fast[j], std::trunc(clamped), 1.0) << "slot " << slot << " sample " << j;
      if (fast[j] != std::trunc(clamped)) ++mismatches;
    }
  }
  EXPECT_LT(mismatches, 40 * 32 / 50);
}

TEST(SynthesisTest, TwoChannelLayoutsMatchTheSingleChannelFilter) {
  // Layer I/II interleave [slot][subband][channel]; Layer III hands over one
  // channel at a time. Each channel must come out as a mono filter would make it.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-8000.0f, 8000.0f);
  std::vector<float> left(18 * 32), right(18 * 32), interleaved(18 * 64);
  for (size_t i = 0; i < left.size(); ++i) {
    left[i] = value(random);
    right[i] = value(random);
    interleaved[2 * i] = left[i];
    interleaved[2 * i + 1] = right[i];
  }
  Synthesis mono;
  mono.SetChannelCount(1);
  std::vector<int16_t> monoLeft(18 * 32), monoRight(18 * 32);
  mono.SynthesizeLayer3(left.data(), 0, monoLeft.data());
  mono.Reset();
  mono.SynthesizeLayer3(right.data(), 0, monoRight.data());

  Synthesis stereo;
  stereo.SetChannelCount(2);
  std::vector<int16_t> layer12(18 * 64), layer3(18 * 64);
  stereo.SynthesizeLayer12(18, interleaved.data(), layer12.data());
  stereo.Reset();
  stereo.SynthesizeLayer3(left.data(), 0, layer3.data());
  stereo.SynthesizeLayer3(right.data(), 1, layer3.data());
  for (size_t i = 0; i < monoLeft.size(); ++i) {
    ASSERT_EQ(layer12[2 * i], monoLeft[i]) << i;
    ASSERT_EQ(layer12[2 * i + 1], monoRight[i]) << i;
    ASSERT_EQ(layer3[2 * i], monoLeft[i]) << i;
    ASSERT_EQ(layer3[2 * i + 1], monoRight[i]) << i;
  }
}

using SynthesisFormTest = tavrik::testing::VectorFormTest;

TEST_P(SynthesisFormTest, WindowingEqualsPlainPath) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(-40000.0f, 40000.0f);
  std::vector<float> rowData(16 * 64);
  alignas(32) float window[512];  // as aligned as the decoder's table
  for (float& v : rowData) v = value(random);
  for (float& w : window) w = value(random) / 30000.0f;
  // A damaged stream's NaN and infinity must clamp alike in every form.
  rowData[5] = NAN;
  rowData[64 * 3 + 32 + 9] = INFINITY;
  const float* rows[16];
  for (int r = 0; r < 16; ++r) rows[r] = rowData.data() + 64 * r + (r & 1) * 32;
  // Both layouts, both channels; the other channel's samples must survive.
  for (uint32_t channelCount : {1u, 2u}) {
    for (uint32_t channel = 0; channel < channelCount; ++channel) {
      int16_t simd[64], plain[64];
      for (int j = 0; j < 64; ++j) simd[j] = plain[j] = static_cast<int16_t>(1000 + j);
      Synthesis::WindowSlot(rows, window, simd, channelCount, channel);
      Synthesis::WindowSlotPlain(rows, window, plain, channelCount, channel);
      for (int j = 0; j < 64; ++j) EXPECT_EQ(simd[j], plain[j]) << channelCount << " " << channel << " " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, SynthesisFormTest, ::testing::ValuesIn(cpu::kAllVectorForms),
                         tavrik::testing::VectorFormTestName);

}  // namespace
}  // namespace tavrik::mpeg
