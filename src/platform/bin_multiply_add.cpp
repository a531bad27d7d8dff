/*
 * Accumulates products of complex spectra bin by bin: for each pair p, sum[k] += a[p][k] *
 * b[p][k], with real and imaginary parts in separate arrays. The plain forms go through the pairs,
 * and for each pair through all its bins. The x86 AVX2 form keeps eight running sums in registers
 * while it goes through every pair, and it uses fused multiply-add. It finishes the bins left over
 * with the plain loop. kSpectraMultiplyAdd lists the forms a caller can choose between; without
 * x86 it lists only the plain form.
 */
#include "platform/bin_multiply_add.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVRIK_SPECTRUM_X86 1
#endif

namespace tavrik::platform {

void SpectrumMultiplyAddPlain(const float* aRe, const float* aIm, const float* bRe, const float* bIm,
                              uint32_t binCount, float* sumRe, float* sumIm) {
  for (uint32_t k = 0; k < binCount; ++k) {
    // Each bin adds the complex product: with a = 1+2i and b = 3+4i, sumRe gains 3-8 = -5 and
    // sumIm gains 4+6 = 10.
    sumRe[k] += aRe[k] * bRe[k] - aIm[k] * bIm[k];
    sumIm[k] += aRe[k] * bIm[k] + aIm[k] * bRe[k];
  }
}

void SpectraMultiplyAddPlain(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                             const float* const* bIm, uint32_t pairCount, uint32_t binCount, float* sumRe,
                             float* sumIm) {
  for (uint32_t p = 0; p < pairCount; ++p) SpectrumMultiplyAddPlain(aRe[p], aIm[p], bRe[p], bIm[p], binCount, sumRe, sumIm);
}

#if defined(TAVRIK_SPECTRUM_X86)

// Eight bins at a time through every pair, then the next eight.
__attribute__((target("avx2,fma"))) void SpectraMultiplyAddAvx2(const float* const* aRe, const float* const* aIm,
                                                                 const float* const* bRe, const float* const* bIm,
                                                                 uint32_t pairCount, uint32_t binCount,
                                                                 float* sumRe, float* sumIm) {
  uint32_t k = 0;
  // k keeps its value after the vector loop, so the tail starts where that loop stopped: with 20
  // bins, the blocks at 0 and 8 leave k = 16 and four bins for the plain loop.
  for (; k + 8 <= binCount; k += 8) {
    __m256 re = _mm256_loadu_ps(sumRe + k);
    __m256 im = _mm256_loadu_ps(sumIm + k);
    for (uint32_t p = 0; p < pairCount; ++p) {
      const __m256 ar = _mm256_loadu_ps(aRe[p] + k);
      const __m256 ai = _mm256_loadu_ps(aIm[p] + k);
      const __m256 br = _mm256_loadu_ps(bRe[p] + k);
      const __m256 bi = _mm256_loadu_ps(bIm[p] + k);
      // Each fused step rounds once, so these sums can differ in their last bits from the plain
      // form's.
      re = _mm256_fmadd_ps(ar, br, re);
      im = _mm256_fmadd_ps(ar, bi, im);
      re = _mm256_fnmadd_ps(ai, bi, re);
      im = _mm256_fmadd_ps(ai, br, im);
    }
    _mm256_storeu_ps(sumRe + k, re);
    _mm256_storeu_ps(sumIm + k, im);
  }
  for (uint32_t p = 0; p < pairCount; ++p)
    SpectrumMultiplyAddPlain(aRe[p] + k, aIm[p] + k, bRe[p] + k, bIm[p] + k, binCount - k, sumRe + k, sumIm + k);
}

const cpu::VectorKernel<SpectraMultiplyAddFunction> kSpectraMultiplyAdd{
    {cpu::VectorForm::Plain, SpectraMultiplyAddPlain}, {cpu::VectorForm::Avx2, SpectraMultiplyAddAvx2}};

#else

// The AVX2 name still exists here and only runs the plain form.
void SpectraMultiplyAddAvx2(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                            const float* const* bIm, uint32_t pairCount, uint32_t binCount, float* sumRe,
                            float* sumIm) {
  SpectraMultiplyAddPlain(aRe, aIm, bRe, bIm, pairCount, binCount, sumRe, sumIm);
}
const cpu::VectorKernel<SpectraMultiplyAddFunction> kSpectraMultiplyAdd{
    {cpu::VectorForm::Plain, SpectraMultiplyAddPlain}};

#endif

}  // namespace tavrik::platform
