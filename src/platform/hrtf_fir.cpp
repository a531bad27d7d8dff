/*
 * Computes a direct-form FIR in which out[i] is the dot product of the reversed taps with input[i
 * .. i + tapCount - 1], so input must hold frameCount + tapCount - 1 samples. A plain loop, an
 * SSE2 loop and an AVX2-with-FMA loop do the same work. Per-function target attributes let the
 * file build without global vector flags. The vector loops fill blocks of outputs and pass the
 * leftover frames to the plain loop. kHrtfFir pairs each loop with its vector form. Builds for
 * other processors list only the plain loop.
 */
#include "platform/hrtf_fir.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Both 32-bit and 64-bit x86 get the intrinsics loops.
#define TAVRIK_HRTF_FIR_X86 1
#endif

namespace tavrik::platform {

void HrtfFirPlain(const float* input, const float* reversedTaps, uint32_t tapCount, uint32_t frameCount,
                  float* out) {
  for (uint32_t i = 0; i < frameCount; ++i) {
    float sum = 0.0f;
    // The taps are stored reversed, so correlating them with the input gives the convolution with
    // the original taps. With tapCount 0 every output is 0.
    for (uint32_t k = 0; k < tapCount; ++k) sum += reversedTaps[k] * input[i + k];
    out[i] = sum;
  }
}

#if defined(TAVRIK_HRTF_FIR_X86)

// Sixteen outputs at a time in four accumulators (the adds of one do not
// wait for another's), each tap broadcast once for all of them.
__attribute__((target("sse2"))) void HrtfFirSse2(const float* input, const float* reversedTaps, uint32_t tapCount,
                                                  uint32_t frameCount, float* out) {
  uint32_t i = 0;
  for (; i + 16 <= frameCount; i += 16) {
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
    const float* x = input + i;
    for (uint32_t k = 0; k < tapCount; ++k) {
      const __m128 tap = _mm_set1_ps(reversedTaps[k]);
      // Each lane adds its products in the same k order as the plain loop. The loads are unaligned
      // because x + k has no alignment guarantee.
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
  // Leftover blocks of four come next, then single frames. With frameCount 37 the first loop
  // covers 0..31, this loop covers 32..35, and the plain loop does frame 36.
  for (; i + 4 <= frameCount; i += 4) {
    __m128 a = _mm_setzero_ps();
    for (uint32_t k = 0; k < tapCount; ++k) a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(reversedTaps[k]), _mm_loadu_ps(input + i + k)));
    _mm_storeu_ps(out + i, a);
  }
  HrtfFirPlain(input + i, reversedTaps, tapCount, frameCount - i, out + i);
}

// Thirty-two outputs at a time with fused multiply-adds.
__attribute__((target("avx2,fma"))) void HrtfFirAvx2(const float* input, const float* reversedTaps,
                                                      uint32_t tapCount, uint32_t frameCount, float* out) {
  uint32_t i = 0;
  for (; i + 32 <= frameCount; i += 32) {
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
    const float* x = input + i;
    for (uint32_t k = 0; k < tapCount; ++k) {
      const __m256 tap = _mm256_broadcast_ss(reversedTaps + k);
      // A fused multiply-add rounds once, so AVX2 results may differ from the other forms in the
      // last bits.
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
  // With frameCount 37 the 32-wide loop covers 0..31. The remaining 5 frames are fewer than 8, so
  // all five go to the plain loop.
  for (; i + 8 <= frameCount; i += 8) {
    __m256 a = _mm256_setzero_ps();
    for (uint32_t k = 0; k < tapCount; ++k)
      a = _mm256_fmadd_ps(_mm256_broadcast_ss(reversedTaps + k), _mm256_loadu_ps(input + i + k), a);
    _mm256_storeu_ps(out + i, a);
  }
  HrtfFirPlain(input + i, reversedTaps, tapCount, frameCount - i, out + i);
}

const cpu::VectorKernel<HrtfFirFunction> kHrtfFir{{cpu::VectorForm::Plain, HrtfFirPlain},
                                                  {cpu::VectorForm::Sse2, HrtfFirSse2},
                                                  {cpu::VectorForm::Avx2, HrtfFirAvx2}};

#else

// Without x86 intrinsics the vector names still exist and run the plain loop.
void HrtfFirSse2(const float* input, const float* reversedTaps, uint32_t tapCount, uint32_t frameCount,
                 float* out) {
  HrtfFirPlain(input, reversedTaps, tapCount, frameCount, out);
}
void HrtfFirAvx2(const float* input, const float* reversedTaps, uint32_t tapCount, uint32_t frameCount,
                 float* out) {
  HrtfFirPlain(input, reversedTaps, tapCount, frameCount, out);
}
const cpu::VectorKernel<HrtfFirFunction> kHrtfFir{{cpu::VectorForm::Plain, HrtfFirPlain}};

#endif

}  // namespace tavrik::platform
