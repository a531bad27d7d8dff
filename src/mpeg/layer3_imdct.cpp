#include "mpeg/layer3_imdct.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVRIK_X86 1
#endif

namespace tavrik::mpeg {
namespace {

// The 36 IMDCT outputs from the 18 DCT-IV values u: x[i] = u[i + 9] for
// i < 9, -u[26 - i] for 9 <= i < 27, -u[i - 27] from 27 on.
inline void Unfold36(const float* u, const float* window, float* out) {
  for (int i = 0; i < 9; ++i) out[i] = u[i + 9] * window[i];
  for (int i = 9; i < 27; ++i) out[i] = -u[26 - i] * window[i];
  for (int i = 27; i < 36; ++i) out[i] = -u[i - 27] * window[i];
}

#if TAVRIK_X86
// The 18-point DCT-IV as 18 columns of the cosine table scaled and summed,
// eight outputs per AVX lane group; each lane does what the plain loop does.
__attribute__((target("avx"))) void DctIv18Avx(const float* lines, const Layer3Tables& tables, float* u) {
  __m256 sum0 = _mm256_setzero_ps(), sum1 = _mm256_setzero_ps(), sum2 = _mm256_setzero_ps();
  for (int k = 0; k < 18; ++k) {
    const __m256 value = _mm256_set1_ps(lines[k]);
    const float* row = tables.dct18[k];
    sum0 = _mm256_add_ps(sum0, _mm256_mul_ps(value, _mm256_load_ps(row)));
    sum1 = _mm256_add_ps(sum1, _mm256_mul_ps(value, _mm256_load_ps(row + 8)));
    sum2 = _mm256_add_ps(sum2, _mm256_mul_ps(value, _mm256_load_ps(row + 16)));
  }
  _mm256_storeu_ps(u, sum0);
  _mm256_storeu_ps(u + 8, sum1);
  _mm256_storeu_ps(u + 16, sum2);
}

void DctIv18Sse2(const float* lines, const Layer3Tables& tables, float* u) {
  __m128 sum0 = _mm_setzero_ps(), sum1 = _mm_setzero_ps(), sum2 = _mm_setzero_ps();
  __m128 sum3 = _mm_setzero_ps(), sum4 = _mm_setzero_ps();
  for (int k = 0; k < 18; ++k) {
    const __m128 value = _mm_set1_ps(lines[k]);
    const float* row = tables.dct18[k];
    sum0 = _mm_add_ps(sum0, _mm_mul_ps(value, _mm_load_ps(row)));
    sum1 = _mm_add_ps(sum1, _mm_mul_ps(value, _mm_load_ps(row + 4)));
    sum2 = _mm_add_ps(sum2, _mm_mul_ps(value, _mm_load_ps(row + 8)));
    sum3 = _mm_add_ps(sum3, _mm_mul_ps(value, _mm_load_ps(row + 12)));
    sum4 = _mm_add_ps(sum4, _mm_mul_ps(value, _mm_load_ps(row + 16)));
  }
  _mm_storeu_ps(u, sum0);
  _mm_storeu_ps(u + 4, sum1);
  _mm_storeu_ps(u + 8, sum2);
  _mm_storeu_ps(u + 12, sum3);
  _mm_storeu_ps(u + 16, sum4);
}

using DctIv18Function = void (*)(const float*, const Layer3Tables&, float*);
DctIv18Function ChooseDctIv18() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") ? DctIv18Avx : DctIv18Sse2;
}
const DctIv18Function kDctIv18 = ChooseDctIv18();
#endif

}  // namespace

void InverseMdct36Plain(const float* lines, const float* window, const Layer3Tables& tables, float* out) {
  float u[24] = {};
  for (int k = 0; k < 18; ++k) {
    const float value = lines[k];
    for (int n = 0; n < 18; ++n) u[n] += value * tables.dct18[k][n];
  }
  Unfold36(u, window, out);
}

void InverseMdct36(const float* lines, const float* window, const Layer3Tables& tables, float* out) {
#if TAVRIK_X86
  float u[24];
  kDctIv18(lines, tables, u);
  Unfold36(u, window, out);
#else
  InverseMdct36Plain(lines, window, tables, out);
#endif
}

void InverseMdctShort(const float* lines, const float* shortWindow, const Layer3Tables& tables, float* out) {
  std::memset(out, 0, 36 * sizeof(float));
  for (int w = 0; w < 3; ++w) {
    float u[6] = {};
    for (int k = 0; k < 6; ++k) {
      const float value = lines[3 * k + w];
      for (int n = 0; n < 6; ++n) u[n] += value * tables.dct6[k][n];
    }
    // 12 outputs: u[i + 3] for i < 3, -u[8 - i] for 3 <= i < 9, -u[i - 9] from 9 on.
    float* windowOut = out + 6 + 6 * w;
    for (int i = 0; i < 3; ++i) windowOut[i] += u[i + 3] * shortWindow[i];
    for (int i = 3; i < 9; ++i) windowOut[i] += -u[8 - i] * shortWindow[i];
    for (int i = 9; i < 12; ++i) windowOut[i] += -u[i - 9] * shortWindow[i];
  }
}

}  // namespace tavrik::mpeg
