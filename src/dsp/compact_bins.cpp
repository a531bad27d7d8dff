#include "dsp/compact_bins.h"

#include <bit>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVRIK_HALF_X86 1
#endif

namespace tavrik::platform {
namespace {
constexpr uint32_t kFloatExponentBiasOverHalf = (127 - 15) << 23;
}  // namespace

uint16_t HalfFromFloat(float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  bits &= 0x7FFFFFFFu;
  if (bits > 0x7F800000u) return sign | 0x7E00u;     // NaN, kept quiet
  if (bits >= 0x477FF000u) return sign | 0x7C00u;    // 65520 and up round to infinity
  if (bits < 0x38800000u) {
    // Below the smallest normal half (2^-14): a multiple of 2^-24, rounded
    // to even by the default rounding mode; 2^-14 itself comes out as the
    // smallest normal's encoding.
    return sign | static_cast<uint16_t>(std::lrint(std::bit_cast<float>(bits) * 0x1p24f));
  }
  // Round the 13 bits that go, ties to even; a carry moves into the exponent.
  bits += 0x0FFFu + ((bits >> 13) & 1u);
  return sign | static_cast<uint16_t>((bits - kFloatExponentBiasOverHalf) >> 13);
}

float FloatFromHalf(uint16_t half) {
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  const uint32_t exponent = (half >> 10) & 0x1Fu;
  const uint32_t mantissa = half & 0x3FFu;
  if (exponent == 0) {
    const float magnitude = static_cast<float>(mantissa) * 0x1p-24f;
    return sign ? -magnitude : magnitude;
  }
  if (exponent == 0x1F) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
  return std::bit_cast<float>(sign | (((exponent << 10 | mantissa) << 13) + kFloatExponentBiasOverHalf));
}

void BlendHalvesPlain(const uint16_t* const parts[4], const float weights[4], size_t count, float* out) {
  for (size_t k = 0; k < count; ++k) {
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) sum += weights[i] * FloatFromHalf(parts[i][k]);
    out[k] = sum;
  }
}

#if defined(TAVRIK_HALF_X86)

__attribute__((target("avx2,fma,f16c"))) inline __m256 LoadHalves8(const uint16_t* from) {
  return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

__attribute__((target("avx2,fma,f16c"))) void BlendHalvesAvx2(const uint16_t* const parts[4],
                                                               const float weights[4], size_t count, float* out) {
  const __m256 w0 = _mm256_set1_ps(weights[0]);
  const __m256 w1 = _mm256_set1_ps(weights[1]);
  const __m256 w2 = _mm256_set1_ps(weights[2]);
  const __m256 w3 = _mm256_set1_ps(weights[3]);
  size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    __m256 sum = _mm256_mul_ps(w0, LoadHalves8(parts[0] + k));
    sum = _mm256_fmadd_ps(w1, LoadHalves8(parts[1] + k), sum);
    sum = _mm256_fmadd_ps(w2, LoadHalves8(parts[2] + k), sum);
    sum = _mm256_fmadd_ps(w3, LoadHalves8(parts[3] + k), sum);
    _mm256_storeu_ps(out + k, sum);
  }
  const uint16_t* const rest[4] = {parts[0] + k, parts[1] + k, parts[2] + k, parts[3] + k};
  BlendHalvesPlain(rest, weights, count - k, out + k);
}

const cpu::VectorKernel<BlendHalvesFunction> kBlendHalves{{cpu::VectorForm::Plain, BlendHalvesPlain},
                                                          {cpu::VectorForm::Avx2, BlendHalvesAvx2}};

#else

void BlendHalvesAvx2(const uint16_t* const parts[4], const float weights[4], size_t count, float* out) {
  BlendHalvesPlain(parts, weights, count, out);
}
const cpu::VectorKernel<BlendHalvesFunction> kBlendHalves{{cpu::VectorForm::Plain, BlendHalvesPlain}};

#endif

}  // namespace tavrik::platform
