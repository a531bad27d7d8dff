// The data set's response spectra kept as IEEE half-precision numbers: a
// filter change blends four measurements' spectra, and at half the bytes it
// reads half as much from a set too big for the caches. A half carries 11
// significant bits, so each bin keeps its value within 1 part in 2,048: a
// change to the filter's response of under 0.005 dB and 0.03 degrees, well
// inside what the measurement itself holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/vector_forms.h"

namespace tavrik::platform {

// Rounded to the nearest half, ties to even; beyond the largest half (65504)
// to infinity, and a NaN stays a NaN.
uint16_t HalfFromFloat(float value);
// Exact: every half is a float.
float FloatFromHalf(uint16_t half);

// out[k] = the sum over i < 4 of weights[i] · parts[i][k], for k < count.
using BlendHalvesFunction = void (*)(const uint16_t* const parts[4], const float weights[4], size_t count,
                                     float* out);

void BlendHalvesPlain(const uint16_t* const parts[4], const float weights[4], size_t count, float* out);
void BlendHalvesAvx2(const uint16_t* const parts[4], const float weights[4], size_t count, float* out);

// The Avx2 form converts with F16C, which every processor with AVX2 has.
extern const cpu::VectorKernel<BlendHalvesFunction> kBlendHalves;

}  // namespace tavrik::platform
