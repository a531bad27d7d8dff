#include "dsp/compact_bins.h"

#include <bit>
#include <cmath>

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

}  // namespace tavrik::platform
