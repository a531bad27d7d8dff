/*
 * Multiply-accumulates complex spectra stored as separate real and imaginary arrays, in a plain
 * scalar form and, on x86 builds, an AVX2/FMA form compiled for that target alone.
 * SpectraMultiplyAdd adds the sum of several spectrum-by-partition products into an existing sum.
 * TwoBlockMultiply instead overwrites two outputs: one pairs each partition with the spectrum at
 * the same index, the other with the spectrum one index further along. The AVX2 forms take eight
 * bins per step and pass any leftover bins to the scalar code. The kernel tables at the end list
 * the forms that exist for the build, with only the plain ones off x86.
 */
#include "dsp/bin_multiply_add.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVRIK_SPECTRUM_X86 1
#endif

namespace tavrik::platform {

void SpectrumMultiplyAddPlain(const float* aRe, const float* aIm, const float* bRe, const float* bIm,
                              uint32_t binCount, float* sumRe, float* sumIm) {
  for (uint32_t k = 0; k < binCount; ++k) {
    // Complex product: with a = 1+2i and b = 3+4i this adds 1·3 − 2·4 = −5 to the real sum and 1·4
    // + 2·3 = 10 to the imaginary one.
    sumRe[k] += aRe[k] * bRe[k] - aIm[k] * bIm[k];
    sumIm[k] += aRe[k] * bIm[k] + aIm[k] * bRe[k];
  }
}

void SpectraMultiplyAddPlain(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                             const float* const* bIm, uint32_t pairCount, uint32_t binCount, float* sumRe,
                             float* sumIm) {
  // Each pair makes its own pass over every bin, so the sum arrays are read and written once per
  // pair; with pairCount 0 the sums are left as they were.
  for (uint32_t p = 0; p < pairCount; ++p) SpectrumMultiplyAddPlain(aRe[p], aIm[p], bRe[p], bIm[p], binCount, sumRe, sumIm);
}

namespace {
// Bins [first, binCount) of the two blocks' sums, one bin at a time.
void TwoBlockMultiplyBins(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                          const float* const* bIm, uint32_t partitionCount, uint32_t first, uint32_t binCount,
                          float* newerRe, float* newerIm, float* olderRe, float* olderIm) {
  for (uint32_t k = first; k < binCount; ++k) {
    // Results are written, not added, so whatever the output arrays held is replaced; with
    // partitionCount 0 every bin becomes zero.
    float nr = 0.0f, ni = 0.0f, orr = 0.0f, oi = 0.0f;
    for (uint32_t p = 0; p < partitionCount; ++p) {
      nr += aRe[p][k] * bRe[p][k] - aIm[p][k] * bIm[p][k];
      ni += aRe[p][k] * bIm[p][k] + aIm[p][k] * bRe[p][k];
      // p + 1 reaches partitionCount, so aRe and aIm must hold partitionCount + 1 spectra.
      orr += aRe[p + 1][k] * bRe[p][k] - aIm[p + 1][k] * bIm[p][k];
      oi += aRe[p + 1][k] * bIm[p][k] + aIm[p + 1][k] * bRe[p][k];
    }
    newerRe[k] = nr;
    newerIm[k] = ni;
    olderRe[k] = orr;
    olderIm[k] = oi;
  }
}
}  // namespace

void TwoBlockMultiplyPlain(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                           const float* const* bIm, uint32_t partitionCount, uint32_t binCount, float* newerRe,
                           float* newerIm, float* olderRe, float* olderIm) {
  // Starting at bin 0 makes the helper do the whole job; the AVX2 form reuses it from its first
  // leftover bin.
  TwoBlockMultiplyBins(aRe, aIm, bRe, bIm, partitionCount, 0, binCount, newerRe, newerIm, olderRe, olderIm);
}

#if defined(TAVRIK_SPECTRUM_X86)

// Eight bins at a time through every pair, then the next eight.
__attribute__((target("avx2,fma"))) void SpectraMultiplyAddAvx2(const float* const* aRe, const float* const* aIm,
                                                                 const float* const* bRe, const float* const* bIm,
                                                                 uint32_t pairCount, uint32_t binCount,
                                                                 float* sumRe, float* sumIm) {
  uint32_t k = 0;
  // Full groups of eight only: with binCount 20 this covers bins 0–15 and leaves 16–19 for the
  // scalar pass below.
  for (; k + 8 <= binCount; k += 8) {
    // The sums are loaded once and stay in registers through all pairs, so each group of bins is
    // read and written once, whatever pairCount is.
    __m256 re = _mm256_loadu_ps(sumRe + k);
    __m256 im = _mm256_loadu_ps(sumIm + k);
    for (uint32_t p = 0; p < pairCount; ++p) {
      const __m256 ar = _mm256_loadu_ps(aRe[p] + k);
      const __m256 ai = _mm256_loadu_ps(aIm[p] + k);
      const __m256 br = _mm256_loadu_ps(bRe[p] + k);
      const __m256 bi = _mm256_loadu_ps(bIm[p] + k);
      re = _mm256_fmadd_ps(ar, br, re);
      im = _mm256_fmadd_ps(ar, bi, im);
      // fnmadd subtracts ai·bi; fused products in this order round differently from the plain
      // form, so results can differ from it in the last bits.
      re = _mm256_fnmadd_ps(ai, bi, re);
      im = _mm256_fmadd_ps(ai, br, im);
    }
    _mm256_storeu_ps(sumRe + k, re);
    _mm256_storeu_ps(sumIm + k, im);
  }
  // The fewer than eight leftover bins go through the plain per-pair loop, starting at offset k in
  // every array.
  for (uint32_t p = 0; p < pairCount; ++p)
    SpectrumMultiplyAddPlain(aRe[p] + k, aIm[p] + k, bRe[p] + k, bIm[p] + k, binCount - k, sumRe + k, sumIm + k);
}

// A sum in two halves (the products with the real and with the imaginary
// part of x), so that no chain of dependent multiply-adds holds a loop up.
struct SplitSum8 {
  __m256 re, im, re2, im2;
};

__attribute__((target("avx2,fma"))) inline SplitSum8 ZeroSum8() {
  const __m256 zero = _mm256_setzero_ps();
  return {zero, zero, zero, zero};
}

__attribute__((target("avx2,fma"))) inline void MultiplyAdd8(__m256 xr, __m256 xi, __m256 yr, __m256 yi,
                                                              SplitSum8* sum) {
  // The four partial products build up separately; Store8 combines them as re − re2 and im + im2,
  // the real and imaginary parts of the complex product.
  sum->re = _mm256_fmadd_ps(xr, yr, sum->re);
  sum->im = _mm256_fmadd_ps(xr, yi, sum->im);
  sum->re2 = _mm256_fmadd_ps(xi, yi, sum->re2);
  sum->im2 = _mm256_fmadd_ps(xi, yr, sum->im2);
}

__attribute__((target("avx2,fma"))) inline void Store8(const SplitSum8& sum, float* re, float* im) {
  _mm256_storeu_ps(re, _mm256_sub_ps(sum.re, sum.re2));
  _mm256_storeu_ps(im, _mm256_add_ps(sum.im, sum.im2));
}

// Eight bins at a time, walking the block spectra from the newest: spectrum
// a meets partition a for the newer block and partition a - 1, still in
// registers from the step before, for the older one.
__attribute__((target("avx2,fma"))) void TwoBlockMultiplyAvx2(const float* const* aRe, const float* const* aIm,
                                                               const float* const* bRe, const float* const* bIm,
                                                               uint32_t partitionCount, uint32_t binCount,
                                                               float* newerRe, float* newerIm, float* olderRe,
                                                               float* olderIm) {
  uint32_t k = 0;
  // The partitionCount check matters because the first step reads partition 0; with no partitions
  // the loop is skipped and the scalar helper writes zeros for every bin.
  for (; k + 8 <= binCount && partitionCount > 0; k += 8) {
    SplitSum8 newer = ZeroSum8(), older = ZeroSum8();
    __m256 lastR = _mm256_loadu_ps(bRe[0] + k);
    __m256 lastI = _mm256_loadu_ps(bIm[0] + k);
    // Spectrum 0 pairs only with partition 0, and only for the newer block.
    MultiplyAdd8(_mm256_loadu_ps(aRe[0] + k), _mm256_loadu_ps(aIm[0] + k), lastR, lastI, &newer);
    for (uint32_t a = 1; a < partitionCount; ++a) {
      const __m256 xr = _mm256_loadu_ps(aRe[a] + k);
      const __m256 xi = _mm256_loadu_ps(aIm[a] + k);
      // Older block: spectrum a times partition a − 1, whose values were loaded in the previous
      // iteration.
      MultiplyAdd8(xr, xi, lastR, lastI, &older);
      lastR = _mm256_loadu_ps(bRe[a] + k);
      lastI = _mm256_loadu_ps(bIm[a] + k);
      MultiplyAdd8(xr, xi, lastR, lastI, &newer);
    }
    // The oldest spectrum pairs only with the last partition; with two partitions, newer = a0·b0 +
    // a1·b1 and older = a1·b0 + a2·b1.
    MultiplyAdd8(_mm256_loadu_ps(aRe[partitionCount] + k), _mm256_loadu_ps(aIm[partitionCount] + k), lastR, lastI,
                 &older);
    Store8(newer, newerRe + k, newerIm + k);
    Store8(older, olderRe + k, olderIm + k);
  }
  // Finishes bins from k onward one at a time, or all bins when the vector loop did not run.
  TwoBlockMultiplyBins(aRe, aIm, bRe, bIm, partitionCount, k, binCount, newerRe, newerIm, olderRe, olderIm);
}

// Lists the plain and AVX2 forms under their cpu::VectorForm tags.
const cpu::VectorKernel<SpectraMultiplyAddFunction> kSpectraMultiplyAdd{
    {cpu::VectorForm::Plain, SpectraMultiplyAddPlain}, {cpu::VectorForm::Avx2, SpectraMultiplyAddAvx2}};
const cpu::VectorKernel<TwoBlockMultiplyFunction> kTwoBlockMultiply{
    {cpu::VectorForm::Plain, TwoBlockMultiplyPlain}, {cpu::VectorForm::Avx2, TwoBlockMultiplyAvx2}};

#else

// Off x86 the AVX2 name still has a definition, forwarding to the plain form, and the tables list
// the plain forms only.
void SpectraMultiplyAddAvx2(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                            const float* const* bIm, uint32_t pairCount, uint32_t binCount, float* sumRe,
                            float* sumIm) {
  SpectraMultiplyAddPlain(aRe, aIm, bRe, bIm, pairCount, binCount, sumRe, sumIm);
}
const cpu::VectorKernel<SpectraMultiplyAddFunction> kSpectraMultiplyAdd{
    {cpu::VectorForm::Plain, SpectraMultiplyAddPlain}};
const cpu::VectorKernel<TwoBlockMultiplyFunction> kTwoBlockMultiply{
    {cpu::VectorForm::Plain, TwoBlockMultiplyPlain}};

#endif

}  // namespace tavrik::platform
