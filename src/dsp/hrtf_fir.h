// The FIR filter of the HRTF voices: one ear's response over a block of a
// voice's mono signal, in the vector forms of cpu/vector_forms.h.
#pragma once

#include <cstdint>

#include "cpu/vector_forms.h"

namespace tavrik::platform {

// out[i] = sum over k of reversedTaps[k] · input[i + k], for i < frameCount:
// input starts tapCount - 1 frames before the output's first frame, and the
// taps are stored last first, so every read runs forwards.
using HrtfFirFunction = void (*)(const float* input, const float* reversedTaps, uint32_t tapCount,
                                 uint32_t frameCount, float* out);

void HrtfFirPlain(const float* input, const float* reversedTaps, uint32_t tapCount, uint32_t frameCount,
                  float* out);
void HrtfFirSse2(const float* input, const float* reversedTaps, uint32_t tapCount, uint32_t frameCount,
                 float* out);
void HrtfFirAvx2(const float* input, const float* reversedTaps, uint32_t tapCount, uint32_t frameCount,
                 float* out);

// The forms, best first at or below the allowed one.
extern const cpu::VectorKernel<HrtfFirFunction> kHrtfFir;

// Both ears over the same input at once (each input frame read once for the
// two): outLeft as HrtfFir with reversedLeft, outRight with reversedRight.
using HrtfFirPairFunction = void (*)(const float* input, const float* reversedLeft, const float* reversedRight,
                                     uint32_t tapCount, uint32_t frameCount, float* outLeft, float* outRight);

void HrtfFirPairPlain(const float* input, const float* reversedLeft, const float* reversedRight, uint32_t tapCount,
                      uint32_t frameCount, float* outLeft, float* outRight);
void HrtfFirPairSse2(const float* input, const float* reversedLeft, const float* reversedRight, uint32_t tapCount,
                     uint32_t frameCount, float* outLeft, float* outRight);
void HrtfFirPairAvx2(const float* input, const float* reversedLeft, const float* reversedRight, uint32_t tapCount,
                     uint32_t frameCount, float* outLeft, float* outRight);

extern const cpu::VectorKernel<HrtfFirPairFunction> kHrtfFirPair;

}  // namespace tavrik::platform
