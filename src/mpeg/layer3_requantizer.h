// The vector kernel of Layer III requantisation, for the decoder and its
// tests: a run of consecutive lines, each with its own scale factor.
#pragma once

#include <cstdint>

namespace tavrik::mpeg {

// Writes sign(v) x |v|^(4/3) x factors[i] for count quantised values to
// lines; power is the table of the signed values -32..31.
using RequantizeLinesFunction = void (*)(const int32_t* values, const float* factors, float* lines,
                                         uint32_t count, const float* power);

// The form of the kernel allowed now; every form gives the plain loop's
// results exactly.
RequantizeLinesFunction AllowedRequantizeLines();
void RequantizeLinesPlain(const int32_t* values, const float* factors, float* lines, uint32_t count,
                          const float* power);

}  // namespace tavrik::mpeg
