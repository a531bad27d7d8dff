// A complex FFT of one fixed power-of-two size on split arrays (real parts
// and imaginary parts apart, so every butterfly stage runs as plain vector
// loops). Forward takes natural order and leaves the spectrum in bit-reversed
// order; Inverse takes that order back to natural. Convolution multiplies
// spectra bin by bin, where the order does not matter, so neither direction
// ever permutes.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrik::platform {

class Fft {
 public:
  // size: a power of two, at least 2.
  explicit Fft(uint32_t size);

  uint32_t Size() const { return size_; }

  // In place: natural order in, bit-reversed order out, X[k] = sum x[n]·e^(-2πikn/N).
  void Forward(float* re, float* im) const;
  // In place: bit-reversed order in, natural order out, without the 1/N.
  void Inverse(float* re, float* im) const;

  // Where bin k of a Forward result lies.
  uint32_t BinIndex(uint32_t k) const;

 private:
  uint32_t size_;
  uint32_t log2Size_;
  // The twiddles of each stage one after the other, the stage of span 2 first:
  // span/2 of them per stage, cos and -sin of 2π·j/span.
  std::vector<float> twiddleRe_;
  std::vector<float> twiddleIm_;
};

}  // namespace tavrik::platform
