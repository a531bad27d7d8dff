// Brings short responses (head responses of a few hundred taps) from the rate
// they were measured at to the output rate, once, when a data set loads:
// band-limited interpolation through a Kaiser-windowed sinc. Every response
// of a set has the same length, so the weights of each output tap are worked
// out once and each response is then one dot product per tap.
//
// Taps before the first and after the last are silence: a response starts
// from nothing and ends in nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrik::platform {

class ResponseResampler {
 public:
  ResponseResampler(uint32_t fromHz, uint32_t toHz, uint32_t inputLength);

  // The response's length at the new rate: its duration, rounded up.
  uint32_t OutputLength() const { return outputLength_; }
  // in: inputLength taps; out: OutputLength() taps.
  void Resample(const float* in, float* out) const;

 private:
  uint32_t inputLength_;
  uint32_t outputLength_;
  uint32_t width_;              // input taps each output tap reads
  std::vector<uint32_t> first_;  // per output tap: its first input tap, counted from width_ taps before tap 0
  std::vector<float> weights_;   // per output tap: width_ weights
};

}  // namespace tavrik::platform
