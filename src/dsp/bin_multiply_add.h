// The inner loop of the FFT convolution: a block's spectrum times a filter
// partition's, added bin by bin into an accumulated spectrum, on split
// arrays, in the vector forms of cpu/vector_forms.h.
#pragma once

#include <cstdint>

#include "cpu/vector_forms.h"

namespace tavrik::platform {

// sum[k] += a[k] · b[k] (complex) for k < binCount: one pair, in the plain form.
void SpectrumMultiplyAddPlain(const float* aRe, const float* aIm, const float* bRe, const float* bIm,
                              uint32_t binCount, float* sumRe, float* sumIm);

// sum[k] += the sum over p < pairCount of a[p][k] · b[p][k] (complex), for
// k < binCount: a block's output from every partition at once, each bin's
// sum held in registers across the pairs instead of read and written back
// for each.
using SpectraMultiplyAddFunction = void (*)(const float* const* aRe, const float* const* aIm,
                                            const float* const* bRe, const float* const* bIm, uint32_t pairCount,
                                            uint32_t binCount, float* sumRe, float* sumIm);

void SpectraMultiplyAddPlain(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                             const float* const* bIm, uint32_t pairCount, uint32_t binCount, float* sumRe,
                             float* sumIm);
void SpectraMultiplyAddAvx2(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                            const float* const* bIm, uint32_t pairCount, uint32_t binCount, float* sumRe,
                            float* sumIm);

extern const cpu::VectorKernel<SpectraMultiplyAddFunction> kSpectraMultiplyAdd;

// Two blocks' outputs at once, for k < binCount:
//   newer[k] = the sum over p < partitionCount of a[p][k] · b[p][k]
//   older[k] = the sum over p < partitionCount of a[p + 1][k] · b[p][k]
// with a holding partitionCount + 1 block spectra, the newest first, and b the
// partitions. Each spectrum read serves both blocks, so a pair of blocks
// costs half the reads of two single ones.
using TwoBlockMultiplyFunction = void (*)(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                                          const float* const* bIm, uint32_t partitionCount, uint32_t binCount,
                                          float* newerRe, float* newerIm, float* olderRe, float* olderIm);

void TwoBlockMultiplyPlain(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                           const float* const* bIm, uint32_t partitionCount, uint32_t binCount, float* newerRe,
                           float* newerIm, float* olderRe, float* olderIm);

extern const cpu::VectorKernel<TwoBlockMultiplyFunction> kTwoBlockMultiply;

}  // namespace tavrik::platform
