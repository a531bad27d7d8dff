// The data set's response spectra kept as IEEE half-precision numbers: a
// filter change blends four measurements' spectra, and at half the bytes it
// reads half as much from a set too big for the caches. A half carries 11
// significant bits, so each bin keeps its value within 1 part in 2,048: a
// change to the filter's response of under 0.005 dB and 0.03 degrees, well
// inside what the measurement itself holds.
#pragma once

#include <cstddef>
#include <cstdint>


namespace tavrik::platform {

// Rounded to the nearest half, ties to even; beyond the largest half (65504)
// to infinity, and a NaN stays a NaN.
uint16_t HalfFromFloat(float value);
// Exact: every half is a float.
float FloatFromHalf(uint16_t half);

// Blending them is a kernel of the vector table (blendHalves); its AVX2 form
// converts with F16C, which every processor with AVX2 has.

}  // namespace tavrik::platform
