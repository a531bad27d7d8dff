// The half-precision store of the data set's spectra: the conversions
// against the compiler's own half type, and the blend's forms against the
// plain one.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dsp/compact_bins.h"
#include "dsp/vector_kernels.h"
#include "vector_form_fixture.h"

namespace tavrik::platform::testing {
namespace {

// Every one of the 65536 half bit patterns is checked.
TEST(CompactBinsTest, EveryHalfComesBackThroughAFloat) {
  for (uint32_t bits = 0; bits <= 0xFFFFu; ++bits) {
    const uint16_t half = static_cast<uint16_t>(bits);
    const float value = FloatFromHalf(half);
    // A pattern whose exponent bits are all set and whose mantissa is non-zero is a NaN, and only
    // its NaN-ness must survive the round trip. Infinities and both zeros take the exact compare
    // below.
    if ((bits & 0x7C00u) == 0x7C00u && (bits & 0x03FFu) != 0) {
      EXPECT_TRUE(std::isnan(value)) << std::hex << bits;
      EXPECT_TRUE(std::isnan(FloatFromHalf(HalfFromFloat(value)))) << std::hex << bits;
      continue;
    }
    ASSERT_EQ(HalfFromFloat(value), half) << std::hex << bits << " read as " << value;
  }
}

TEST(CompactBinsTest, FloatsRoundToTheNearestHalfTiesToEven) {
#if defined(__FLT16_MAX__)
  // The compiler's half type rounds as the standard says: every float
  // exponent a half can reach, with mantissas at and around the ties.
  std::mt19937 random(3);
  std::uniform_int_distribution<uint32_t> mantissa(0, 0x7FFFFFu);
  // Biased exponents 90 to 145 are 2^-37 to 2^18. They cover floats that flush to zero, subnormal
  // halves, normal halves and overflow to infinity.
  for (uint32_t exponent = 90; exponent <= 145; ++exponent) {
    for (int i = 0; i < 4000; ++i) {
      uint32_t m = mantissa(random);
      // A normal half keeps 10 of the float's 23 mantissa bits. The low 13 bits set to 0x1000 are
      // exactly half a half-step, and 0x0FFF lies just below that.
      if (i % 4 == 1) m = (m & ~0x1FFFu) | 0x1000u;  // a tie in a normal half
      if (i % 4 == 2) m = (m & ~0x1FFFu) | 0x0FFFu;  // just under one
      for (uint32_t sign : {0u, 0x80000000u}) {
        const float value = std::bit_cast<float>(sign | exponent << 23 | m);
        const _Float16 expected = static_cast<_Float16>(value);
        ASSERT_EQ(HalfFromFloat(value), std::bit_cast<uint16_t>(expected)) << value;
      }
    }
  }
#endif
  struct Case {
    float value;
    uint16_t half;
  };
  // 65519 rounds down to 65504. 65520 is a tie above the odd 0x7BFF, so it rounds to infinity.
  // 2^-25 is a tie at half the smallest subnormal and goes to even 0. 1.5 × 2^-25 lies above that
  // tie and goes to 0x0001.
  const Case cases[] = {
      {0.0f, 0x0000},       {-0.0f, 0x8000},     {1.0f, 0x3C00},         {65504.0f, 0x7BFF},
      {65519.0f, 0x7BFF},   {65520.0f, 0x7C00},  {1e10f, 0x7C00},        {-1e10f, 0xFC00},
      {0x1p-24f, 0x0001},   {0x1p-25f, 0x0000},  {0x1.8p-25f, 0x0001},   {0x1p-14f, 0x0400},
      {std::numeric_limits<float>::infinity(), 0x7C00},
  };
  for (const Case& c : cases) EXPECT_EQ(HalfFromFloat(c.value), c.half) << c.value;
}

class BlendHalvesForms : public tavrik::testing::VectorFormTest {};

TEST_P(BlendHalvesForms, MatchPlain) {
  std::mt19937 random(9);
  std::uniform_real_distribution<float> value(-4.0f, 4.0f);
  // Counts 0, 1, 7, 8, 13 and 1152 give empty, short and uneven lengths as well as a long run.
  for (size_t count : {0u, 1u, 7u, 8u, 13u, 1152u}) {
    std::vector<uint16_t> parts[4];
    for (auto& part : parts) {
      part.resize(count);
      for (uint16_t& half : part) half = HalfFromFloat(value(random));
    }
    const uint16_t* const pointers[4] = {parts[0].data(), parts[1].data(), parts[2].data(), parts[3].data()};
    const float weights[4] = {0.1f, 0.45f, 0.0f, 0.45f};
    std::vector<float> expected(count), got(count);
    KernelsFor(cpu::VectorForm::Plain).blendHalves(pointers, weights, count, expected.data());
    Kernels().blendHalves(pointers, weights, count, got.data());
    for (size_t k = 0; k < count; ++k) {
      float exact = 0.0f;
      for (int i = 0; i < 4; ++i) exact += weights[i] * FloatFromHalf(parts[i][k]);
      // The plain form is first checked against the sum worked out directly. The form under test
      // is then checked against the plain form.
      ASSERT_NEAR(expected[k], exact, 1e-6f) << k;
      ASSERT_NEAR(got[k], expected[k], 1e-6f) << count << " values, at " << k;
    }
  }
}

// The suite runs once for each form in kAllVectorForms.
INSTANTIATE_TEST_SUITE_P(Forms, BlendHalvesForms, ::testing::ValuesIn(cpu::kAllVectorForms),
                         tavrik::testing::VectorFormTestName);

}  // namespace
}  // namespace tavrik::platform::testing
