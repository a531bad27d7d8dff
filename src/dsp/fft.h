// A complex FFT of one fixed power-of-two size on split arrays (real parts
// and imaginary parts apart, so every stage runs as vector loops). Forward
// takes natural order and leaves the spectrum in an order of its own, the
// same in every vector form; Inverse takes that order back to natural.
// Convolution multiplies spectra bin by bin, where the order does not
// matter, so no stage ever sorts the bins.
//
// The wide stages are radix-2 butterflies between the halves of each span;
// the last three are an 8-point transform of every eight neighbours, done
// eight groups at a time across the lanes of a vector, each result stored
// where its lane and bin put it (so a group's eight bins end up a vector
// apart).
#pragma once

#include <cstdint>
#include <vector>

namespace tavrik::platform {

class Fft {
 public:
  // size: a power of two, at least 64.
  explicit Fft(uint32_t size);

  uint32_t Size() const { return size_; }

  // In place: X[k] = sum x[n]·e^(-2πikn/N), bin k left at BinIndex(k).
  void Forward(float* re, float* im) const;
  // In place, from Forward's order back to natural order, without the 1/N.
  void Inverse(float* re, float* im) const;

  // Where bin k of a Forward result lies.
  uint32_t BinIndex(uint32_t k) const;

  // Two real signals for the price of one transform: given the Forward
  // result of a + i·b for real a and b, writes the spectrum of a and of b
  // (each in Forward's order). A real signal's bin N - k is the conjugate of
  // its bin k, which tells the two apart.
  void SplitTwoReal(const float* re, const float* im, float* aRe, float* aIm, float* bRe, float* bIm) const;
  // Where bin N - k lies, for the place of bin k.
  uint32_t MirrorIndex(uint32_t place) const { return mirror_[place]; }

  // The twiddles of the radix-2 stages of span 16 and up, the stage of span
  // 16 first: span/2 of them per stage, cos and -sin of 2π·j/span.
  const float* TwiddleRe(uint32_t span) const { return twiddleRe_.data() + (span / 2 - 8); }
  const float* TwiddleIm(uint32_t span) const { return twiddleIm_.data() + (span / 2 - 8); }

 private:
  uint32_t size_;
  uint32_t log2Size_;
  std::vector<float> twiddleRe_;
  std::vector<float> twiddleIm_;
  std::vector<uint32_t> mirror_;
};

}  // namespace tavrik::platform
