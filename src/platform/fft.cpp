/*
 * Builds the twiddle tables once per size, then runs in-place radix-2 butterflies over split real
 * and imaginary arrays. Forward goes from the widest span down and reads the table from its end.
 * Inverse goes from span 2 up, reads the table from its start and conjugates each factor.
 */
#include "platform/fft.h"

#include <cmath>

namespace tavrik::platform {

Fft::Fft(uint32_t size) : size_(size), log2Size_(0) {
  while ((1u << log2Size_) < size) ++log2Size_;
  for (uint32_t span = 2; span <= size; span <<= 1) {
    for (uint32_t j = 0; j < span / 2; ++j) {
      const double angle = -2.0 * M_PI * j / span;
      twiddleRe_.push_back(static_cast<float>(std::cos(angle)));
      twiddleIm_.push_back(static_cast<float>(std::sin(angle)));
    }
  }
}

uint32_t Fft::BinIndex(uint32_t k) const {
  uint32_t reversed = 0;
  // Mirrors the low log2Size_ bits. With size 8, k = 1 (001) lies at 4 (100) and k = 3 (011) lies
  // at 6 (110).
  for (uint32_t bit = 0; bit < log2Size_; ++bit) reversed |= ((k >> bit) & 1u) << (log2Size_ - 1 - bit);
  return reversed;
}

// Decimation in frequency: the widest span first.
void Fft::Forward(float* re, float* im) const {
  uint32_t twiddleOffset = size_ - 1;  // past the last stage's twiddles
  for (uint32_t span = size_; span >= 2; span >>= 1) {
    const uint32_t half = span / 2;
    // The stages hold 1 + 2 + ... + size/2 = size - 1 twiddles. With size 8, the span 8 stage
    // starts at offset 3, span 4 at 1 and span 2 at 0.
    twiddleOffset -= half;
    const float* __restrict wr = twiddleRe_.data() + twiddleOffset;
    const float* __restrict wi = twiddleIm_.data() + twiddleOffset;
    for (uint32_t start = 0; start < size_; start += span) {
      // The a and b halves of one block never overlap, so the __restrict promises hold.
      float* __restrict ar = re + start;
      float* __restrict ai = im + start;
      float* __restrict br = re + start + half;
      float* __restrict bi = im + start + half;
      for (uint32_t j = 0; j < half; ++j) {
        const float sr = ar[j] + br[j];
        const float si = ai[j] + bi[j];
        const float dr = ar[j] - br[j];
        const float di = ai[j] - bi[j];
        ar[j] = sr;
        ai[j] = si;
        // b becomes (a - b) · w, a complex product with w = e^(-2πij/span).
        br[j] = dr * wr[j] - di * wi[j];
        bi[j] = dr * wi[j] + di * wr[j];
      }
    }
  }
}

// Decimation in time with the conjugate twiddles: the narrowest span first.
void Fft::Inverse(float* re, float* im) const {
  uint32_t twiddleOffset = 0;
  for (uint32_t span = 2; span <= size_; span <<= 1) {
    const uint32_t half = span / 2;
    const float* __restrict wr = twiddleRe_.data() + twiddleOffset;
    const float* __restrict wi = twiddleIm_.data() + twiddleOffset;
    twiddleOffset += half;
    for (uint32_t start = 0; start < size_; start += span) {
      float* __restrict ar = re + start;
      float* __restrict ai = im + start;
      float* __restrict br = re + start + half;
      float* __restrict bi = im + start + half;
      for (uint32_t j = 0; j < half; ++j) {
        // t is b · conj(w), then a ± t.
        const float tr = br[j] * wr[j] + bi[j] * wi[j];
        const float ti = bi[j] * wr[j] - br[j] * wi[j];
        br[j] = ar[j] - tr;
        bi[j] = ai[j] - ti;
        ar[j] += tr;
        ai[j] += ti;
      }
    }
  }
}

}  // namespace tavrik::platform
