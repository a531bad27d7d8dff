/*
 * Computes the HRTF FIR convolution for one ear or both ears at once, as a plain scalar loop and,
 * on x86, as SSE2 and AVX2+FMA loops. Every vector form fills whole blocks of outputs with several
 * independent accumulators, then narrower blocks. It then hands the last few frames to the plain
 * loop, with the input and output pointers moved on by the frames already done. Each output lane
 * sums its taps in the same k order as the plain loop. The two tables at the end pair each form
 * with its function; on other targets the vector names forward to the plain loop and only the
 * plain form is listed.
 */
#include "dsp/hrtf_fir.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Defined only on x86. Each vector function below carries its own target attribute, so the file
// needs no vector build flags of its own. Those functions must not run on a CPU that lacks their
// instructions.
#define TAVRIK_HRTF_FIR_X86 1
#endif

namespace tavrik::platform {

// Reads input[0] through input[frameCount + tapCount - 2]. With tapCount 0 every output is 0, and
// with frameCount 0 nothing is written. Example with reversedTaps t: tapCount 3 and frameCount 2
// give out[1] = t0·in[1] + t1·in[2] + t2·in[3].
void HrtfFirPlain(const float* input, const float* reversedTaps, uint32_t tapCount, uint32_t frameCount,
                  float* out) {
  for (uint32_t i = 0; i < frameCount; ++i) {
    float sum = 0.0f;
    // Taps are summed from k = 0 upwards; every lane of the vector forms adds in this same order.
    for (uint32_t k = 0; k < tapCount; ++k) sum += reversedTaps[k] * input[i + k];
    out[i] = sum;
  }
}

void HrtfFirPairPlain(const float* input, const float* reversedLeft, const float* reversedRight, uint32_t tapCount,
                      uint32_t frameCount, float* outLeft, float* outRight) {
  // Runs the one-ear loop once per ear, so the input is read twice; only the vector pair forms
  // share their input loads between the ears.
  HrtfFirPlain(input, reversedLeft, tapCount, frameCount, outLeft);
  HrtfFirPlain(input, reversedRight, tapCount, frameCount, outRight);
}

#if defined(TAVRIK_HRTF_FIR_X86)

// Sixteen outputs at a time in four accumulators (the adds of one do not
// wait for another's), each tap broadcast once for all of them.
__attribute__((target("sse2"))) void HrtfFirSse2(const float* input, const float* reversedTaps, uint32_t tapCount,
                                                  uint32_t frameCount, float* out) {
  uint32_t i = 0;
  // Blocks of 16 run while they fit. The widest load, four floats from x + k + 12, reaches input[i
  // + 15 + k], which stays within what the plain loop reads because i + 16 <= frameCount.
  for (; i + 16 <= frameCount; i += 16) {
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
    const float* x = input + i;
    for (uint32_t k = 0; k < tapCount; ++k) {
      const __m128 tap = _mm_set1_ps(reversedTaps[k]);
      a0 = _mm_add_ps(a0, _mm_mul_ps(tap, _mm_loadu_ps(x + k)));
      a1 = _mm_add_ps(a1, _mm_mul_ps(tap, _mm_loadu_ps(x + k + 4)));
      a2 = _mm_add_ps(a2, _mm_mul_ps(tap, _mm_loadu_ps(x + k + 8)));
      a3 = _mm_add_ps(a3, _mm_mul_ps(tap, _mm_loadu_ps(x + k + 12)));
    }
    _mm_storeu_ps(out + i, a0);
    _mm_storeu_ps(out + i + 4, a1);
    _mm_storeu_ps(out + i + 8, a2);
    _mm_storeu_ps(out + i + 12, a3);
  }
  // Up to 15 frames remain after the 16-wide blocks; going four at a time leaves at most 3 for the
  // plain loop. Example: frameCount 37 runs two blocks of 16 (i = 32), one of 4 (i = 36), and the
  // plain loop does frame 36.
  for (; i + 4 <= frameCount; i += 4) {
    __m128 a = _mm_setzero_ps();
    for (uint32_t k = 0; k < tapCount; ++k) a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(reversedTaps[k]), _mm_loadu_ps(input + i + k)));
    _mm_storeu_ps(out + i, a);
  }
  // Moving input and out on by i keeps each output's window in step, since output i reads from
  // input[i]. When the blocks covered every frame, frameCount - i is 0 and the plain loop writes
  // nothing.
  HrtfFirPlain(input + i, reversedTaps, tapCount, frameCount - i, out + i);
}

// Thirty-two outputs at a time with fused multiply-adds.
__attribute__((target("avx2,fma"))) void HrtfFirAvx2(const float* input, const float* reversedTaps,
                                                      uint32_t tapCount, uint32_t frameCount, float* out) {
  uint32_t i = 0;
  // Blocks of 32 go into four 8-lane accumulators, then blocks of 8, leaving at most 7 frames for
  // the plain loop.
  for (; i + 32 <= frameCount; i += 32) {
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
    const float* x = input + i;
    for (uint32_t k = 0; k < tapCount; ++k) {
      const __m256 tap = _mm256_broadcast_ss(reversedTaps + k);
      // Each fused multiply-add rounds once, so sums can differ in the last bits from the SSE2
      // form, which rounds the product and the sum apart.
      a0 = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x + k), a0);
      a1 = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x + k + 8), a1);
      a2 = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x + k + 16), a2);
      a3 = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x + k + 24), a3);
    }
    _mm256_storeu_ps(out + i, a0);
    _mm256_storeu_ps(out + i + 8, a1);
    _mm256_storeu_ps(out + i + 16, a2);
    _mm256_storeu_ps(out + i + 24, a3);
  }
  for (; i + 8 <= frameCount; i += 8) {
    __m256 a = _mm256_setzero_ps();
    for (uint32_t k = 0; k < tapCount; ++k)
      a = _mm256_fmadd_ps(_mm256_broadcast_ss(reversedTaps + k), _mm256_loadu_ps(input + i + k), a);
    _mm256_storeu_ps(out + i, a);
  }
  HrtfFirPlain(input + i, reversedTaps, tapCount, frameCount - i, out + i);
}

// Eight outputs per ear at a time, each input vector loaded once for both.
__attribute__((target("sse2"))) void HrtfFirPairSse2(const float* input, const float* reversedLeft,
                                                      const float* reversedRight, uint32_t tapCount,
                                                      uint32_t frameCount, float* outLeft, float* outRight) {
  uint32_t i = 0;
  // This form has a single block width of 8. Any frameCount below 8, and the up to 7 frames after
  // the last block, go to the plain pair loop, which reads the input once per ear.
  for (; i + 8 <= frameCount; i += 8) {
    __m128 l0 = _mm_setzero_ps(), l1 = _mm_setzero_ps(), r0 = _mm_setzero_ps(), r1 = _mm_setzero_ps();
    const float* x = input + i;
    for (uint32_t k = 0; k < tapCount; ++k) {
      const __m128 left = _mm_set1_ps(reversedLeft[k]);
      const __m128 right = _mm_set1_ps(reversedRight[k]);
      const __m128 x0 = _mm_loadu_ps(x + k);
      const __m128 x1 = _mm_loadu_ps(x + k + 4);
      l0 = _mm_add_ps(l0, _mm_mul_ps(left, x0));
      l1 = _mm_add_ps(l1, _mm_mul_ps(left, x1));
      r0 = _mm_add_ps(r0, _mm_mul_ps(right, x0));
      r1 = _mm_add_ps(r1, _mm_mul_ps(right, x1));
    }
    _mm_storeu_ps(outLeft + i, l0);
    _mm_storeu_ps(outLeft + i + 4, l1);
    _mm_storeu_ps(outRight + i, r0);
    _mm_storeu_ps(outRight + i + 4, r1);
  }
  HrtfFirPairPlain(input + i, reversedLeft, reversedRight, tapCount, frameCount - i, outLeft + i, outRight + i);
}

// Thirty-two outputs per ear at a time, each input vector loaded once for both.
__attribute__((target("avx2,fma"))) void HrtfFirPairAvx2(const float* input, const float* reversedLeft,
                                                          const float* reversedRight, uint32_t tapCount,
                                                          uint32_t frameCount, float* outLeft, float* outRight) {
  uint32_t i = 0;
  // Eight accumulators (four per ear), two broadcast taps and four input vectors keep fourteen
  // vector registers live, within the sixteen of 64-bit mode.
  for (; i + 32 <= frameCount; i += 32) {
    __m256 l0 = _mm256_setzero_ps(), l1 = _mm256_setzero_ps(), l2 = _mm256_setzero_ps(), l3 = _mm256_setzero_ps();
    __m256 r0 = _mm256_setzero_ps(), r1 = _mm256_setzero_ps(), r2 = _mm256_setzero_ps(), r3 = _mm256_setzero_ps();
    const float* x = input + i;
    for (uint32_t k = 0; k < tapCount; ++k) {
      const __m256 left = _mm256_broadcast_ss(reversedLeft + k);
      const __m256 right = _mm256_broadcast_ss(reversedRight + k);
      __m256 x0 = _mm256_loadu_ps(x + k);
      __m256 x1 = _mm256_loadu_ps(x + k + 8);
      __m256 x2 = _mm256_loadu_ps(x + k + 16);
      __m256 x3 = _mm256_loadu_ps(x + k + 24);
      // Held in registers: the compiler would otherwise fold each load into
      // both ears' multiply-adds and read the input twice.
      __asm__("" : "+x"(x0), "+x"(x1), "+x"(x2), "+x"(x3));
      l0 = _mm256_fmadd_ps(left, x0, l0);
      l1 = _mm256_fmadd_ps(left, x1, l1);
      l2 = _mm256_fmadd_ps(left, x2, l2);
      l3 = _mm256_fmadd_ps(left, x3, l3);
      r0 = _mm256_fmadd_ps(right, x0, r0);
      r1 = _mm256_fmadd_ps(right, x1, r1);
      r2 = _mm256_fmadd_ps(right, x2, r2);
      r3 = _mm256_fmadd_ps(right, x3, r3);
    }
    _mm256_storeu_ps(outLeft + i, l0);
    _mm256_storeu_ps(outLeft + i + 8, l1);
    _mm256_storeu_ps(outLeft + i + 16, l2);
    _mm256_storeu_ps(outLeft + i + 24, l3);
    _mm256_storeu_ps(outRight + i, r0);
    _mm256_storeu_ps(outRight + i + 8, r1);
    _mm256_storeu_ps(outRight + i + 16, r2);
    _mm256_storeu_ps(outRight + i + 24, r3);
  }
  // Then 8 frames per ear with one accumulator each, leaving at most 7 for the plain pair loop.
  for (; i + 8 <= frameCount; i += 8) {
    __m256 l = _mm256_setzero_ps();
    __m256 r = _mm256_setzero_ps();
    for (uint32_t k = 0; k < tapCount; ++k) {
      const __m256 x = _mm256_loadu_ps(input + i + k);
      l = _mm256_fmadd_ps(_mm256_broadcast_ss(reversedLeft + k), x, l);
      r = _mm256_fmadd_ps(_mm256_broadcast_ss(reversedRight + k), x, r);
    }
    _mm256_storeu_ps(outLeft + i, l);
    _mm256_storeu_ps(outRight + i, r);
  }
  HrtfFirPairPlain(input + i, reversedLeft, reversedRight, tapCount, frameCount - i, outLeft + i, outRight + i);
}

// Each entry pairs a vector form with the function written for it, listed from Plain up.
const cpu::VectorKernel<HrtfFirFunction> kHrtfFir{{cpu::VectorForm::Plain, HrtfFirPlain},
                                                  {cpu::VectorForm::Sse2, HrtfFirSse2},
                                                  {cpu::VectorForm::Avx2, HrtfFirAvx2}};
const cpu::VectorKernel<HrtfFirPairFunction> kHrtfFirPair{{cpu::VectorForm::Plain, HrtfFirPairPlain},
                                                          {cpu::VectorForm::Sse2, HrtfFirPairSse2},
                                                          {cpu::VectorForm::Avx2, HrtfFirPairAvx2}};

#else

// Without x86 the SSE2 and AVX2 names are still defined, each forwarding to the plain loop, so
// code naming them links on every target.
void HrtfFirSse2(const float* input, const float* reversedTaps, uint32_t tapCount, uint32_t frameCount,
                 float* out) {
  HrtfFirPlain(input, reversedTaps, tapCount, frameCount, out);
}
void HrtfFirAvx2(const float* input, const float* reversedTaps, uint32_t tapCount, uint32_t frameCount,
                 float* out) {
  HrtfFirPlain(input, reversedTaps, tapCount, frameCount, out);
}
// On these targets the table lists only the plain form.
const cpu::VectorKernel<HrtfFirFunction> kHrtfFir{{cpu::VectorForm::Plain, HrtfFirPlain}};
void HrtfFirPairSse2(const float* input, const float* reversedLeft, const float* reversedRight, uint32_t tapCount,
                     uint32_t frameCount, float* outLeft, float* outRight) {
  HrtfFirPairPlain(input, reversedLeft, reversedRight, tapCount, frameCount, outLeft, outRight);
}
void HrtfFirPairAvx2(const float* input, const float* reversedLeft, const float* reversedRight, uint32_t tapCount,
                     uint32_t frameCount, float* outLeft, float* outRight) {
  HrtfFirPairPlain(input, reversedLeft, reversedRight, tapCount, frameCount, outLeft, outRight);
}
const cpu::VectorKernel<HrtfFirPairFunction> kHrtfFirPair{{cpu::VectorForm::Plain, HrtfFirPairPlain}};

#endif

}  // namespace tavrik::platform
