#include "mpeg/layer3_imdct.h"

#include <cstring>

#include "cpu/vector_forms.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVRIK_X86 1
#endif

namespace tavrik::mpeg {
namespace {

// The transform is written once for a lane type V: float for the plain form,
// or a vector of floats (__m128, __m256) holding one subband per lane. Only
// +, - and * appear, each in the same order for every V, so each lane rounds
// exactly as the plain form does. Everything is inlined into the caller, which
// for the wide forms carries the instruction set.

// f[n] = sum over j of a[j] cos(pi j (2n + 1) / 18), n = 0..8. Output 8 - n
// takes the even terms with the same sign and the odd ones negated; output
// 4 is a0 - a2 + a4 - a6 + a8.
template <class V>
[[gnu::always_inline]] inline void Dct3Nine(const V a[9], V f[9], const Layer3Tables& c) {
  const V base = a[0] + a[6] * 0.5f;
  const V odd3 = a[3] * c.halfSqrt3;
  const V p0 = base + a[2] * c.cos20 + a[4] * c.cos40 + a[8] * c.cos80;
  const V q0 = a[1] * c.cos10 + odd3 + a[5] * c.cos50 + a[7] * c.cos70;
  const V p1 = a[0] - a[6] + (a[2] - a[4] - a[8]) * 0.5f;
  const V q1 = (a[1] - a[5] - a[7]) * c.halfSqrt3;
  const V p2 = base - a[2] * c.cos80 - a[4] * c.cos20 + a[8] * c.cos40;
  const V q2 = a[1] * c.cos50 - odd3 - a[5] * c.cos70 + a[7] * c.cos10;
  const V p3 = base - a[2] * c.cos40 + a[4] * c.cos80 - a[8] * c.cos20;
  const V q3 = a[1] * c.cos70 - odd3 + a[5] * c.cos10 - a[7] * c.cos50;
  f[0] = p0 + q0;
  f[8] = p0 - q0;
  f[1] = p1 + q1;
  f[7] = p1 - q1;
  f[2] = p2 + q2;
  f[6] = p2 - q2;
  f[3] = p3 + q3;
  f[5] = p3 - q3;
  f[4] = a[0] - a[2] + a[4] - a[6] + a[8];
}

// f[n] = sum over j of a[j] cos(pi j (2n + 1) / 6), n = 0..2.
template <class V>
[[gnu::always_inline]] inline void Dct3Three(const V& a0, const V& a1, const V& a2, V f[3], const Layer3Tables& c) {
  const V base = a0 + a2 * 0.5f;
  const V odd = a1 * c.halfSqrt3;
  f[0] = base + odd;
  f[1] = a0 - a2;
  f[2] = base - odd;
}

// The 18 values of one long block's unwindowed outputs from its 18 lines x;
// LongWindowed makes output i (0..35) of the block windowed.
//
// 2 cos(theta) cos((2k + 1) theta) = cos(2k theta) + cos((2k + 2) theta)
// turns the DCT-IV u[n] = sum x[k] cos(pi (2n + 1)(2k + 1) / 72) into
// 2 cos(pi (2n + 1) / 72) u[n] = sum y[m] cos(pi m (2n + 1) / 36) with
// y[m] = x[m] + x[m - 1]: an 18-point DCT-III. Its even lines give a 9-point
// DCT-III e, symmetric about the middle; its odd lines a 9-point DCT-IV o,
// antisymmetric, which the same identity turns into a 9-point DCT-III of the
// sums of neighbouring odd lines.
template <class V>
[[gnu::always_inline]] inline void LongBlock(const V x[18], const Layer3Tables& c, V v[18]) {
  V even[9], odd[9];
  V previousOdd = x[1] + x[0];
  even[0] = x[0];
  odd[0] = previousOdd;
  for (int j = 1; j < 9; ++j) {
    even[j] = x[2 * j] + x[2 * j - 1];
    const V nextOdd = x[2 * j + 1] + x[2 * j];
    odd[j] = nextOdd + previousOdd;
    previousOdd = nextOdd;
  }
  V e[9], g[9];
  Dct3Nine(even, e, c);
  Dct3Nine(odd, g, c);
  for (int n = 0; n < 9; ++n) {
    const V o = g[n] * c.dct9OddScale[n];
    v[n] = e[n] + o;
    v[17 - n] = e[n] - o;
  }
}

// The window tables carry the unfolding's signs and the DCT-IV's scales.
template <class V>
[[gnu::always_inline]] inline void LongWindowed(const V v[18], const float* window, int i, V& out) {
  if (i < 9) {
    out = v[i + 9] * window[i];
  } else if (i < 27) {
    out = v[26 - i] * window[i];
  } else {
    out = v[i - 27] * window[i];
  }
}

// One 12-point IMDCT of 6 lines (x[0], x[3], ... x[15]: one window of the
// interleaved short block), the same way down to 3-point DCT-IIIs.
template <class V>
[[gnu::always_inline]] inline void ShortWindow(const V* x, const Layer3Tables& c, V windowed[12]) {
  const V y1 = x[3] + x[0];
  const V y3 = x[9] + x[6];
  const V y5 = x[15] + x[12];
  V e[3], g[3], v[6];
  const V y2 = x[6] + x[3];
  const V y4 = x[12] + x[9];
  const V z1 = y3 + y1;
  const V z2 = y5 + y3;
  Dct3Three(x[0], y2, y4, e, c);
  Dct3Three(y1, z1, z2, g, c);
  for (int n = 0; n < 3; ++n) {
    const V o = g[n] * c.dct3OddScale[n];
    v[n] = e[n] + o;
    v[5 - n] = e[n] - o;
  }
  const float* window = c.imdctShortWindow;
  for (int i = 0; i < 3; ++i) windowed[i] = v[i + 3] * window[i];
  for (int i = 3; i < 9; ++i) windowed[i] = v[8 - i] * window[i];
  for (int i = 9; i < 12; ++i) windowed[i] = v[i - 9] * window[i];
}

// From the lines x of one subband per lane and its stored overlap: the 18
// outputs (before frequency inversion) and the overlap for the next granule,
// handed to emit(t, output, nextOverlap) slot by slot as they are made, so
// that few values are live at once. readOverlap(t, out) reads the stored
// overlap of slot t, before emit writes that slot. Vectors go by reference:
// the callers' lambdas carry the instruction set, this template does not. A null window means short blocks:
// three windows at offsets 6, 12 and 18.
template <class V, class ReadOverlap, class Emit>
[[gnu::always_inline]] inline void SubbandGroup(const V x[18], const float* longWindow, const Layer3Tables& c,
                                                ReadOverlap readOverlap, Emit emit) {
  if (longWindow != nullptr) {
    V v[18];
    LongBlock(x, c, v);
    for (int t = 0; t < 18; ++t) {
      V windowed, stored, next;
      LongWindowed(v, longWindow, t, windowed);
      LongWindowed(v, longWindow, t + 18, next);
      readOverlap(t, stored);
      const V sum = windowed + stored;
      emit(t, sum, next);
    }
    return;
  }
  V overlap[18];
  for (int t = 0; t < 18; ++t) readOverlap(t, overlap[t]);
  V first[12], second[12], third[12];
  ShortWindow(x, c, first);
  ShortWindow(x + 1, c, second);
  ShortWindow(x + 2, c, third);
  const V zero{};
  for (int t = 0; t < 6; ++t) {
    const V next = second[t + 6] + third[t];
    emit(t, overlap[t], next);
  }
  for (int t = 0; t < 6; ++t) {
    const V sum = first[t] + overlap[t + 6];
    emit(t + 6, sum, third[t + 6]);
  }
  for (int t = 0; t < 6; ++t) {
    const V sum = (first[t + 6] + second[t]) + overlap[t + 12];
    emit(t + 12, sum, zero);
  }
}

// Frequency inversion: odd subbands change sign in odd time slots. Loaded from
// offset sb & 1, lane l gets the sign of subband sb + l.
alignas(32) constexpr float kAlternatingSigns[9] = {1, -1, 1, -1, 1, -1, 1, -1, 1};

void PlainSubband(const float* lines, uint32_t sb, const float* longWindow, const Layer3Tables& c,
                  float (*overlap)[kHybridSubbands], float (*output)[kHybridSubbands]) {
  const float sign = kAlternatingSigns[sb & 1];
  SubbandGroup(
      lines + 18 * sb, longWindow, c, [&](int t, float& stored) { stored = overlap[t][sb]; },
      [&](int t, const float& sum, const float& nextOverlap) {
        output[t][sb] = (t & 1) ? sum * sign : sum;
        overlap[t][sb] = nextOverlap;
      });
}

#if TAVRIK_X86
// Lines of four subbands (from sb, the first `lanes` of them; the others read
// as zero) turned to one vector per line.
inline void GatherFour(const float* lines, uint32_t sb, uint32_t lanes, __m128 x[18]) {
  const float* rows[4];
  for (uint32_t l = 0; l < 4; ++l) rows[l] = lines + 18 * (sb + (l < lanes ? l : 0));
  for (int k = 0; k < 16; k += 4) {
    __m128 r0 = _mm_loadu_ps(rows[0] + k), r1 = _mm_loadu_ps(rows[1] + k);
    __m128 r2 = _mm_loadu_ps(rows[2] + k), r3 = _mm_loadu_ps(rows[3] + k);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    x[k] = r0, x[k + 1] = r1, x[k + 2] = r2, x[k + 3] = r3;
  }
  // Lines 16 and 17: two floats per subband.
  const __m128 zero = _mm_setzero_ps();
  const __m128 r01 = _mm_movelh_ps(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(rows[0] + 16)),
                                   _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(rows[1] + 16)));
  const __m128 r23 = _mm_movelh_ps(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(rows[2] + 16)),
                                   _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(rows[3] + 16)));
  x[16] = _mm_shuffle_ps(r01, r23, _MM_SHUFFLE(2, 0, 2, 0));
  x[17] = _mm_shuffle_ps(r01, r23, _MM_SHUFFLE(3, 1, 3, 1));
  if (lanes < 4) {
    const __m128i index = _mm_set_epi32(3, 2, 1, 0);
    const __m128 keep = _mm_castsi128_ps(_mm_cmplt_epi32(index, _mm_set1_epi32(static_cast<int>(lanes))));
    for (int k = 0; k < 18; ++k) x[k] = _mm_and_ps(x[k], keep);
  }
}

// Lanes below `lanes` from value, the others as they are in memory.
inline __m128 KeepFour(__m128 value, const float* memory, uint32_t lanes) {
  if (lanes == 4) return value;
  const __m128i index = _mm_set_epi32(3, 2, 1, 0);
  const __m128 take = _mm_castsi128_ps(_mm_cmplt_epi32(index, _mm_set1_epi32(static_cast<int>(lanes))));
  return _mm_or_ps(_mm_and_ps(take, value), _mm_andnot_ps(take, _mm_loadu_ps(memory)));
}

// Subbands sb .. sb + lanes - 1 (lanes 2..4, sb + 4 <= 32).
void FourSubbands(const float* lines, uint32_t sb, uint32_t lanes, const float* longWindow, const Layer3Tables& c,
                  float (*overlap)[kHybridSubbands], float (*output)[kHybridSubbands]) {
  __m128 x[18];
  GatherFour(lines, sb, lanes, x);
  const __m128 signs = _mm_loadu_ps(kAlternatingSigns + (sb & 1));
  SubbandGroup(
      x, longWindow, c, [&](int t, __m128& stored) { stored = _mm_loadu_ps(overlap[t] + sb); },
      [&](int t, const __m128& sum, const __m128& nextOverlap) {
        const __m128 value = (t & 1) ? _mm_mul_ps(sum, signs) : sum;
        _mm_storeu_ps(output[t] + sb, KeepFour(value, output[t] + sb, lanes));
        _mm_storeu_ps(overlap[t] + sb, KeepFour(nextOverlap, overlap[t] + sb, lanes));
      });
}

__attribute__((target("avx"))) inline __m256 KeepEight(__m256 value, const float* memory, uint32_t lanes) {
  if (lanes == 8) return value;
  const __m256 index = _mm256_set_ps(7, 6, 5, 4, 3, 2, 1, 0);
  const __m256 take = _mm256_cmp_ps(index, _mm256_set1_ps(static_cast<float>(lanes)), _CMP_LT_OQ);
  return _mm256_blendv_ps(_mm256_loadu_ps(memory), value, take);
}

// Subbands sb .. sb + lanes - 1 (lanes 2..8, sb + 8 <= 32).
__attribute__((target("avx"))) void EightSubbands(const float* lines, uint32_t sb, uint32_t lanes,
                                                  const float* longWindow, const Layer3Tables& c,
                                                  float (*overlap)[kHybridSubbands],
                                                  float (*output)[kHybridSubbands]) {
  __m256 x[18];
  __m128 low[18], high[18];
  GatherFour(lines, sb, lanes < 4 ? lanes : 4, low);
  if (lanes > 4) {
    GatherFour(lines, sb + 4, lanes - 4, high);
  } else {
    for (int k = 0; k < 18; ++k) high[k] = _mm_setzero_ps();
  }
  for (int k = 0; k < 18; ++k) x[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(low[k]), high[k], 1);
  const __m256 signs = _mm256_loadu_ps(kAlternatingSigns + (sb & 1));
  SubbandGroup(
      x, longWindow, c,
      [&](int t, __m256& stored) __attribute__((target("avx"))) { stored = _mm256_loadu_ps(overlap[t] + sb); },
      [&](int t, const __m256& sum, const __m256& nextOverlap) __attribute__((target("avx"))) {
        const __m256 value = (t & 1) ? _mm256_mul_ps(sum, signs) : sum;
        _mm256_storeu_ps(output[t] + sb, KeepEight(value, output[t] + sb, lanes));
        _mm256_storeu_ps(overlap[t] + sb, KeepEight(nextOverlap, overlap[t] + sb, lanes));
      });
}

void InverseMdctSubbandsSse2(const float* lines, uint32_t firstSubband, uint32_t endSubband,
                             const float* longWindow, const Layer3Tables& tables,
                             float (*overlap)[kHybridSubbands], float (*output)[kHybridSubbands]) {
  uint32_t sb = firstSubband;
  while (sb < endSubband) {
    const uint32_t remaining = endSubband - sb;
    if (remaining > 1 && sb + 4 <= kHybridSubbands) {
      const uint32_t lanes = remaining < 4 ? remaining : 4;
      FourSubbands(lines, sb, lanes, longWindow, tables, overlap, output);
      sb += lanes;
    } else {
      PlainSubband(lines, sb, longWindow, tables, overlap, output);
      ++sb;
    }
  }
}

__attribute__((target("avx"))) void InverseMdctSubbandsAvx(const float* lines, uint32_t firstSubband,
                                                           uint32_t endSubband, const float* longWindow,
                                                           const Layer3Tables& tables,
                                                           float (*overlap)[kHybridSubbands],
                                                           float (*output)[kHybridSubbands]) {
  uint32_t sb = firstSubband;
  while (sb < endSubband) {
    const uint32_t remaining = endSubband - sb;
    if (remaining > 4 && sb + 8 <= kHybridSubbands) {
      const uint32_t lanes = remaining < 8 ? remaining : 8;
      EightSubbands(lines, sb, lanes, longWindow, tables, overlap, output);
      sb += lanes;
    } else if (remaining > 1 && sb + 4 <= kHybridSubbands) {
      const uint32_t lanes = remaining < 4 ? remaining : 4;
      FourSubbands(lines, sb, lanes, longWindow, tables, overlap, output);
      sb += lanes;
    } else {
      PlainSubband(lines, sb, longWindow, tables, overlap, output);
      ++sb;
    }
  }
}
#endif

}  // namespace

void InverseMdctSubbandsPlain(const float* lines, uint32_t firstSubband, uint32_t endSubband,
                              const float* longWindow, const Layer3Tables& tables,
                              float (*overlap)[kHybridSubbands], float (*output)[kHybridSubbands]) {
  for (uint32_t sb = firstSubband; sb < endSubband; ++sb) {
    PlainSubband(lines, sb, longWindow, tables, overlap, output);
  }
}

namespace {
using InverseMdctSubbandsFunction = void (*)(const float*, uint32_t, uint32_t, const float*, const Layer3Tables&,
                                             float (*)[kHybridSubbands], float (*)[kHybridSubbands]);
constexpr cpu::VectorKernel<InverseMdctSubbandsFunction> kInverseMdctSubbands{
    {cpu::VectorForm::Plain, InverseMdctSubbandsPlain},
#if TAVRIK_X86
    {cpu::VectorForm::Sse2, InverseMdctSubbandsSse2},
    {cpu::VectorForm::Avx, InverseMdctSubbandsAvx},
#endif
};
}  // namespace

void InverseMdctSubbands(const float* lines, uint32_t firstSubband, uint32_t endSubband, const float* longWindow,
                         const Layer3Tables& tables, float (*overlap)[kHybridSubbands],
                         float (*output)[kHybridSubbands]) {
  kInverseMdctSubbands.Allowed()(lines, firstSubband, endSubband, longWindow, tables, overlap, output);
}

}  // namespace tavrik::mpeg
