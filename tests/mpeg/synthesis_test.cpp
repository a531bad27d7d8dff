#include "mpeg/synthesis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "mpeg/synthesis_transform.h"
#include "mpeg/synthesis_window.h"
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
  for (const Case& c : cases) EXPECT_EQ(SynthesisWindow::ToSample(c.windowSum), c.sample) << c.windowSum;
}

TEST(SynthesisTest, SilenceStaysSilentAfterAReset) {
  // Loud slots first, then a reset: none of them may reach the silence after it.
  Synthesis synthesis;
  synthesis.SetChannelCount(2);
  const std::vector<float> loud(36 * 64, 9000.0f), zeros(36 * 64, 0.0f);
  std::vector<int16_t> pcm(36 * 64, 123);
  synthesis.SynthesizeLayer12(36, loud.data(), pcm.data());
  synthesis.SynthesizeLayer3(loud.data(), 0, pcm.data());
  synthesis.Reset();
  std::fill(pcm.begin(), pcm.end(), int16_t{123});
  for (int call = 0; call < 5; ++call) {
    synthesis.SynthesizeLayer12(36, zeros.data(), pcm.data());
    for (int16_t sample : pcm) ASSERT_EQ(sample, 0) << "call " << call;
  }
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
        sum += v_[128 * i + j] * SynthesisWindow::Coefficient(64 * i + j);
        sum += v_[128 * i + 96 + j] * SynthesisWindow::Coefficient(64 * i + 32 + j);
      }
      out[j] = sum;
    }
  }

 private:
  std::vector<double> v_;
};

// The slots come in calls of every size the layers use and some they do
// not, so the transform's groups end short and the history moves back up
// several times.
TEST(SynthesisTest, MatchesTheStandardsFilterbank) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-6000.0f, 6000.0f);
  Synthesis synthesis;
  synthesis.SetChannelCount(1);
  DirectSynthesis direct;
  const uint32_t slotsPerCall[] = {1, 12, 36, 18, 5, 36, 36, 17, 18, 2, 36, 18, 18, 18};
  int slots = 0, mismatches = 0;
  for (uint32_t slotCount : slotsPerCall) {
    std::vector<float> subbands(slotCount * 32);
    for (float& s : subbands) s = value(random);
    std::vector<int16_t> fast(slotCount * 32);
    if (slotCount == 18) {
      synthesis.SynthesizeLayer3(subbands.data(), 0, fast.data());
    } else {
      synthesis.SynthesizeLayer12(slotCount, subbands.data(), fast.data());
    }
    for (uint32_t slot = 0; slot < slotCount; ++slot, ++slots) {
      double exact[32];
      direct.Slot(&subbands[slot * 32], exact);
      for (int j = 0; j < 32; ++j) {
        const double clamped = std::clamp(exact[j], -32768.0, 32767.0);
        const int16_t sample = fast[slot * 32 + j];
        // Single-precision rounding may move a sum across an integer.
        ASSERT_NEAR(sample, std::trunc(clamped), 1.0) << "slot " << slots << " sample " << j;
        if (sample != std::trunc(clamped)) ++mismatches;
      }
    }
  }
  EXPECT_LT(mismatches, slots * 32 / 50);
}

TEST(SynthesisTest, TwoChannelLayoutsMatchTheSingleChannelFilter) {
  // Layer I/II interleave [slot][subband][channel]; Layer III hands over one
  // channel at a time or both at once. Each channel must come out as a mono
  // filter would make it.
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
  std::vector<int16_t> layer12(18 * 64), layer3(18 * 64), layer3Stereo(18 * 64);
  stereo.SynthesizeLayer12(18, interleaved.data(), layer12.data());
  stereo.Reset();
  stereo.SynthesizeLayer3(left.data(), 0, layer3.data());
  stereo.SynthesizeLayer3(right.data(), 1, layer3.data());
  stereo.Reset();
  stereo.SynthesizeLayer3Stereo(left.data(), right.data(), layer3Stereo.data());
  for (size_t i = 0; i < monoLeft.size(); ++i) {
    ASSERT_EQ(layer12[2 * i], monoLeft[i]) << i;
    ASSERT_EQ(layer12[2 * i + 1], monoRight[i]) << i;
    ASSERT_EQ(layer3[2 * i], monoLeft[i]) << i;
    ASSERT_EQ(layer3[2 * i + 1], monoRight[i]) << i;
    ASSERT_EQ(layer3Stereo[2 * i], monoLeft[i]) << i;
    ASSERT_EQ(layer3Stereo[2 * i + 1], monoRight[i]) << i;
  }
}

using SynthesisFormTest = tavrik::testing::VectorFormTest;

TEST_P(SynthesisFormTest, WindowingEqualsPlainPath) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(-40000.0f, 40000.0f);
  std::vector<float> history(16 * 64);
  alignas(64) float window[512];  // as aligned as the decoder's table
  for (float& v : history) v = value(random);
  for (float& w : window) w = value(random) / 30000.0f;
  // A damaged stream's NaN and infinity must clamp alike in every form.
  history[5] = NAN;
  history[64 * 3 + 32 + 9] = INFINITY;
  history[64 * 6 + 20] = -INFINITY;
  // Both layouts, both channels; the other channel's samples must survive.
  for (uint32_t channelCount : {1u, 2u}) {
    for (uint32_t channel = 0; channel < channelCount; ++channel) {
      int16_t simd[64], plain[64];
      for (int j = 0; j < 64; ++j) simd[j] = plain[j] = static_cast<int16_t>(1000 + j);
      SynthesisWindow::WindowSlot(history.data(), window, simd, channelCount, channel);
      SynthesisWindow::WindowSlotPlain(history.data(), window, plain, channelCount, channel);
      for (int j = 0; j < 64; ++j) EXPECT_EQ(simd[j], plain[j]) << channelCount << " " << channel << " " << j;
    }
  }
}

// Every slot count up to two channels of a Layer II frame: whole groups of
// each form's width, short ones, and those handed to a narrower form. Rows
// must match bit for bit, and nothing may be written outside the rows given.
TEST_P(SynthesisFormTest, TransformEqualsPlainPath) {
  std::mt19937 random(9);
  std::uniform_real_distribution<float> value(-30000.0f, 30000.0f);
  constexpr uint32_t kMaxSlots = 72;
  std::vector<float> subbands(kMaxSlots * 32);
  for (float& s : subbands) s = value(random);
  subbands[32 * 3 + 7] = NAN;
  subbands[32 * 20 + 31] = INFINITY;
  // Rows in a scrambled order with a spare row between any two, as two
  // channels' histories interleave.
  std::vector<uint32_t> order(kMaxSlots);
  for (uint32_t i = 0; i < kMaxSlots; ++i) order[i] = 2 * ((i * 29) % kMaxSlots) + 1;
  for (uint32_t slotCount = 1; slotCount <= kMaxSlots; ++slotCount) {
    std::vector<float> simd(2 * kMaxSlots * 64 + 64, 77.0f), plain = simd;
    std::vector<bool> written(simd.size() / 64, false);
    const float* inputs[kMaxSlots];
    float* simdRows[kMaxSlots];
    float* plainRows[kMaxSlots];
    for (uint32_t i = 0; i < slotCount; ++i) {
      inputs[i] = &subbands[32 * ((i * 7) % kMaxSlots)];
      simdRows[i] = &simd[64 * order[i]];
      plainRows[i] = &plain[64 * order[i]];
      written[order[i]] = true;
    }
    SynthesisTransform::TransformSlots(inputs, simdRows, slotCount);
    SynthesisTransform::TransformSlotsPlain(inputs, plainRows, slotCount);
    for (size_t i = 0; i < simd.size(); ++i) {
      if (!written[i / 64]) {
        ASSERT_EQ(simd[i], 77.0f) << slotCount << " slots, row " << i / 64;
      }
      ASSERT_EQ(std::bit_cast<uint32_t>(simd[i]), std::bit_cast<uint32_t>(plain[i]))
          << slotCount << " slots, row " << i / 64 << " value " << i % 64;
    }
  }
}

TEST_P(SynthesisFormTest, StereoWindowingEqualsPlainPerChannel) {
  std::mt19937 random(15);
  std::uniform_real_distribution<float> value(-40000.0f, 40000.0f);
  std::vector<float> left(16 * 64), right(16 * 64);
  for (float& v : left) v = value(random);
  for (float& v : right) v = value(random);
  left[64 * 2 + 3] = NAN;
  right[64 * 5 + 32 + 30] = -INFINITY;
  const float* window = SynthesisWindow::Coefficients();
  int16_t stereo[64], plain[64];
  SynthesisWindow::WindowSlotStereo(left.data(), right.data(), window, stereo);
  SynthesisWindow::WindowSlotPlain(left.data(), window, plain, 2, 0);
  SynthesisWindow::WindowSlotPlain(right.data(), window, plain, 2, 1);
  for (int j = 0; j < 64; ++j) EXPECT_EQ(stereo[j], plain[j]) << j;
}

// The whole filterbank in every layout, loud enough to clip: the same
// samples as the plain form.
TEST_P(SynthesisFormTest, FilterbankEqualsPlainForm) {
  std::mt19937 random(13);
  std::uniform_real_distribution<float> value(-50000.0f, 50000.0f);
  std::vector<float> input(36 * 64);
  for (float& v : input) v = value(random);
  const auto run = [&](cpu::VectorForm form) {
    cpu::SetVectorFormCapForTests(form);
    std::vector<int16_t> out;
    for (uint32_t channels : {1u, 2u}) {
      Synthesis synthesis;
      synthesis.SetChannelCount(channels);
      std::vector<int16_t> pcm(36 * 64);
      for (int frame = 0; frame < 4; ++frame) {
        synthesis.SynthesizeLayer12(frame % 2 ? 12 : 36, input.data(), pcm.data());
        out.insert(out.end(), pcm.begin(), pcm.end());
        for (uint32_t channel = 0; channel < channels; ++channel) {
          synthesis.SynthesizeLayer3(input.data() + 18 * 32 * channel, channel, pcm.data());
        }
        out.insert(out.end(), pcm.begin(), pcm.end());
        synthesis.SynthesizeLayer3Stereo(input.data() + 18 * 32, input.data(), pcm.data());
        out.insert(out.end(), pcm.begin(), pcm.end());
      }
    }
    return out;
  };
  const cpu::VectorForm form = GetParam();
  const std::vector<int16_t> plain = run(cpu::VectorForm::Plain);
  const std::vector<int16_t> simd = run(form);
  ASSERT_EQ(simd.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(simd[i], plain[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Forms, SynthesisFormTest, ::testing::ValuesIn(cpu::kAllVectorForms),
                         tavrik::testing::VectorFormTestName);

}  // namespace
}  // namespace tavrik::mpeg
