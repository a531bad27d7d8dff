// The vector kernel of Layer III requantisation, for the decoder and its
// tests: a run of consecutive lines that share one scale factor.
#pragma once

#include <cstdint>

namespace tavrik::mpeg {

// Writes sign(v) x |v|^(4/3) x factor for count quantised values to lines;
// power is the table of the signed values -32..31. Returns the OR of the
// values (nonzero when any value is).
using RequantizeRunFunction = int32_t (*)(const int32_t* values, float* lines, uint32_t count, float factor,
                                          const float* power);

// The form of the run kernel allowed now; every form gives the plain loop's
// results exactly.
RequantizeRunFunction AllowedRequantizeRun();
int32_t RequantizeRunPlain(const int32_t* values, float* lines, uint32_t count, float factor, const float* power);

}  // namespace tavrik::mpeg
