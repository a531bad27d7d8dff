#include "dsp/fft.h"

#include <cmath>

#include "dsp/vector_kernels.h"

namespace tavrik::platform {
namespace {

uint32_t ReverseBits(uint32_t value, uint32_t bitCount) {
  uint32_t reversed = 0;
  for (uint32_t bit = 0; bit < bitCount; ++bit) reversed |= ((value >> bit) & 1u) << (bitCount - 1 - bit);
  return reversed;
}

}  // namespace

Fft::Fft(uint32_t size) : size_(size), log2Size_(0) {
  while ((1u << log2Size_) < size) ++log2Size_;
  for (uint32_t span = 16; span <= size; span <<= 1) {
    for (uint32_t j = 0; j < span / 2; ++j) {
      const double angle = -2.0 * M_PI * j / span;
      twiddleRe_.push_back(static_cast<float>(std::cos(angle)));
      twiddleIm_.push_back(static_cast<float>(std::sin(angle)));
    }
  }
  mirror_.resize(size);
  for (uint32_t k = 0; k < size; ++k) mirror_[BinIndex(k)] = BinIndex((size - k) % size);
}

void Fft::Forward(float* re, float* im) const { Kernels().fftForward(*this, re, im); }
void Fft::Inverse(float* re, float* im) const { Kernels().fftInverse(*this, re, im); }
void Fft::SplitTwoReal(const float* re, const float* im, float* aRe, float* aIm, float* bRe, float* bIm) const {
  Kernels().fftSplitTwoReal(*this, re, im, aRe, aIm, bRe, bIm);
}

uint32_t Fft::BinIndex(uint32_t k) const {
  // The wide stages leave in group g the bins k with k mod (N/8) equal to g
  // bit-reversed; the 8-point transform puts bin k / (N/8) at its slot
  // reversed; the slot and the group then pick the place.
  const uint32_t groupBits = log2Size_ - 3;
  const uint32_t group = ReverseBits(k & ((1u << groupBits) - 1), groupBits);
  const uint32_t slot = ReverseBits(k >> groupBits, 3);
  return (group / 8) * 64 + slot * 8 + group % 8;
}

}  // namespace tavrik::platform
