#include "mpeg/layer3_imdct.h"

#include <cstring>

#include "platform/cpu/vector_forms.h"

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
// All 36 outputs at once from the unfolded cosine table, then the window:
// each output is the plain path's u value, exactly, with its sign (negation
// commutes with rounding), times the same window value.
__attribute__((target("avx"))) void InverseMdct36Avx(const float* lines, const float* window,
                                                     const Layer3Tables& tables, float* out) {
  __m256 sum[5] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(),
                   _mm256_setzero_ps()};
  for (int k = 0; k < 18; ++k) {
    const __m256 value = _mm256_set1_ps(lines[k]);
    const float* row = tables.imdct36[k];
    for (int c = 0; c < 5; ++c) sum[c] = _mm256_add_ps(sum[c], _mm256_mul_ps(value, _mm256_load_ps(row + 8 * c)));
  }
  for (int c = 0; c < 5; ++c) _mm256_storeu_ps(out + 8 * c, _mm256_mul_ps(sum[c], _mm256_loadu_ps(window + 8 * c)));
}

void InverseMdct36Sse2(const float* lines, const float* window, const Layer3Tables& tables, float* out) {
  __m128 sum[10];
  for (int c = 0; c < 10; ++c) sum[c] = _mm_setzero_ps();
  for (int k = 0; k < 18; ++k) {
    const __m128 value = _mm_set1_ps(lines[k]);
    const float* row = tables.imdct36[k];
    for (int c = 0; c < 10; ++c) sum[c] = _mm_add_ps(sum[c], _mm_mul_ps(value, _mm_load_ps(row + 4 * c)));
  }
  for (int c = 0; c < 10; ++c) _mm_storeu_ps(out + 4 * c, _mm_mul_ps(sum[c], _mm_loadu_ps(window + 4 * c)));
}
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

namespace {
using InverseMdct36Function = void (*)(const float*, const float*, const Layer3Tables&, float*);
constexpr cpu::VectorKernel<InverseMdct36Function> kInverseMdct36{
    {cpu::VectorForm::Plain, InverseMdct36Plain},
#if TAVRIK_X86
    {cpu::VectorForm::Sse2, InverseMdct36Sse2},
    {cpu::VectorForm::Avx, InverseMdct36Avx},
#endif
};
}  // namespace

void InverseMdct36(const float* lines, const float* window, const Layer3Tables& tables, float* out) {
  kInverseMdct36.Allowed()(lines, window, tables, out);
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
