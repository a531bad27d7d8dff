// The AVX2 form of the vector kernels, built with -mavx2 -mfma -mf16c:
// eight lanes and fused multiply-adds. Each loop finishes the frames or bins
// it leaves with a form below.
#include <immintrin.h>

#include "dsp/catmull_rom.h"
#include "dsp/fft.h"
#include "dsp/fft_butterflies.h"
#include "dsp/kernel_forms.h"

namespace tavrik::platform::avx2_form {
namespace {

// The SSE2 loop's work, 8 frames at a time: the frames it does, from 0,
// and returns how many. Kept out of line: inlined, the caller's gains for
// the frames after it stay live across the loop and push its constants and
// gains out of the sixteen vector registers onto the stack.
template <uint32_t kMixChannels>
[[gnu::noinline]] uint32_t MixResampledMonoFrames(const float* source, uint64_t position, uint64_t step, uint32_t frameCount,
                                LinearGains g, float* mix) {
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 two = _mm256_set1_ps(2.0f);
  const __m256 three = _mm256_set1_ps(3.0f);
  const __m256 four = _mm256_set1_ps(4.0f);
  const __m256 five = _mm256_set1_ps(5.0f);
  const __m256 fractionScale = _mm256_set1_ps(1.0f / 16777216.0f);
  const __m256 ordinals = _mm256_setr_ps(1, 2, 3, 4, 5, 6, 7, 8);
  __m256 gainLeft = _mm256_fmadd_ps(_mm256_set1_ps(g.leftStep), ordinals, _mm256_set1_ps(g.left));
  __m256 gainRight = _mm256_fmadd_ps(_mm256_set1_ps(g.rightStep), ordinals, _mm256_set1_ps(g.right));
  const __m256 gainLeftStep = _mm256_set1_ps(8.0f * g.leftStep);
  const __m256 gainRightStep = _mm256_set1_ps(8.0f * g.rightStep);
  __m256i fractions = _mm256_setr_epi32(static_cast<int>(position), static_cast<int>(position + step),
                                        static_cast<int>(position + 2 * step), static_cast<int>(position + 3 * step),
                                        static_cast<int>(position + 4 * step), static_cast<int>(position + 5 * step),
                                        static_cast<int>(position + 6 * step), static_cast<int>(position + 7 * step));
  const __m256i fractionStep = _mm256_set1_epi32(static_cast<int>(8 * step));
  uint32_t i = 0;
  for (; i + 8 <= frameCount; i += 8) {
    const float* p[8];
    for (int k = 0; k < 8; ++k) {
      p[k] = source + (position >> kPositionFractionBits);
      position += step;
    }
    // Row k holds the 4 taps of frames k and k+4 (one per 128-bit lane).
    const __m256 r0 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p[0])), _mm_loadu_ps(p[4]), 1);
    const __m256 r1 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p[1])), _mm_loadu_ps(p[5]), 1);
    const __m256 r2 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p[2])), _mm_loadu_ps(p[6]), 1);
    const __m256 r3 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p[3])), _mm_loadu_ps(p[7]), 1);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    const __m256 t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    const __m256 xm1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 x0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 x1 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 x2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fractions, 8)), fractionScale);
    fractions = _mm256_add_epi32(fractions, fractionStep);
    const __m256 a = _mm256_sub_ps(x1, xm1);
    const __m256 b = _mm256_sub_ps(_mm256_fmadd_ps(two, xm1, _mm256_mul_ps(four, x1)), _mm256_fmadd_ps(five, x0, x2));
    const __m256 c = _mm256_sub_ps(_mm256_fmadd_ps(three, _mm256_sub_ps(x0, x1), x2), xm1);
    const __m256 poly = _mm256_fmadd_ps(t, _mm256_fmadd_ps(t, c, b), a);
    const __m256 y = _mm256_fmadd_ps(_mm256_mul_ps(half, t), poly, x0);
    const __m256 left = _mm256_mul_ps(y, gainLeft);
    gainLeft = _mm256_add_ps(gainLeft, gainLeftStep);
    float* m = mix + kMixChannels * i;
    if constexpr (kMixChannels == 1) {
      _mm256_storeu_ps(m, _mm256_add_ps(_mm256_loadu_ps(m), left));
      continue;
    }
    const __m256 right = _mm256_mul_ps(y, gainRight);
    const __m256 lo = _mm256_unpacklo_ps(left, right);  // frames 0,1 | 4,5
    const __m256 hi = _mm256_unpackhi_ps(left, right);  // frames 2,3 | 6,7
    _mm256_storeu_ps(m, _mm256_add_ps(_mm256_loadu_ps(m), _mm256_permute2f128_ps(lo, hi, 0x20)));
    _mm256_storeu_ps(m + 8, _mm256_add_ps(_mm256_loadu_ps(m + 8), _mm256_permute2f128_ps(lo, hi, 0x31)));
    gainRight = _mm256_add_ps(gainRight, gainRightStep);
  }
  return i;
}
}  // namespace

void MixResampledMono(const float* source, uint64_t position, uint64_t step, uint32_t frameCount, LinearGains g,
                      uint32_t mixChannels, float* mix) {
  if (frameCount >= 8) {
    const uint32_t done = mixChannels == 1 ? MixResampledMonoFrames<1>(source, position, step, frameCount, g, mix)
                                           : MixResampledMonoFrames<2>(source, position, step, frameCount, g, mix);
    position += step * done;
    g.left += g.leftStep * static_cast<float>(done);
    g.right += g.rightStep * static_cast<float>(done);
    mix += mixChannels * done;
    frameCount -= done;
  }
  sse2_form::MixResampledMono(source, position, step, frameCount, g, mixChannels, mix);
}

// Thirty-two outputs at a time with fused multiply-adds.
void HrtfFir(const float* input, const float* reversedTaps, uint32_t tapCount, uint32_t frameCount, float* out) {
  uint32_t i = 0;
  for (; i + 32 <= frameCount; i += 32) {
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
    const float* x = input + i;
    for (uint32_t k = 0; k < tapCount; ++k) {
      const __m256 tap = _mm256_broadcast_ss(reversedTaps + k);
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
  plain_form::HrtfFir(input + i, reversedTaps, tapCount, frameCount - i, out + i);
}

// Thirty-two outputs per ear at a time, each input vector loaded once for both.
void HrtfFirPair(const float* input, const float* reversedLeft, const float* reversedRight, uint32_t tapCount,
                 uint32_t frameCount, float* outLeft, float* outRight) {
  uint32_t i = 0;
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
  plain_form::HrtfFirPair(input + i, reversedLeft, reversedRight, tapCount, frameCount - i, outLeft + i, outRight + i);
}

// Eight bins at a time through every pair, then the next eight.
void SpectraMultiplyAdd(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                        const float* const* bIm, uint32_t pairCount, uint32_t binCount, float* sumRe, float* sumIm) {
  uint32_t k = 0;
  for (; k + 8 <= binCount; k += 8) {
    __m256 re = _mm256_loadu_ps(sumRe + k);
    __m256 im = _mm256_loadu_ps(sumIm + k);
    for (uint32_t p = 0; p < pairCount; ++p) {
      const __m256 ar = _mm256_loadu_ps(aRe[p] + k);
      const __m256 ai = _mm256_loadu_ps(aIm[p] + k);
      const __m256 br = _mm256_loadu_ps(bRe[p] + k);
      const __m256 bi = _mm256_loadu_ps(bIm[p] + k);
      re = _mm256_fmadd_ps(ar, br, re);
      im = _mm256_fmadd_ps(ar, bi, im);
      re = _mm256_fnmadd_ps(ai, bi, re);
      im = _mm256_fmadd_ps(ai, br, im);
    }
    _mm256_storeu_ps(sumRe + k, re);
    _mm256_storeu_ps(sumIm + k, im);
  }
  plain_form::SpectraMultiplyAddFrom(aRe, aIm, bRe, bIm, pairCount, k, binCount, sumRe, sumIm);
}

namespace {

// A sum in two halves (the products with the real and with the imaginary
// part of x), so that no chain of dependent multiply-adds holds a loop up.
struct SplitSum8 {
  __m256 re, im, re2, im2;
};

inline SplitSum8 ZeroSum8() {
  const __m256 zero = _mm256_setzero_ps();
  return {zero, zero, zero, zero};
}

inline void MultiplyAdd8(__m256 xr, __m256 xi, __m256 yr, __m256 yi, SplitSum8* sum) {
  sum->re = _mm256_fmadd_ps(xr, yr, sum->re);
  sum->im = _mm256_fmadd_ps(xr, yi, sum->im);
  sum->re2 = _mm256_fmadd_ps(xi, yi, sum->re2);
  sum->im2 = _mm256_fmadd_ps(xi, yr, sum->im2);
}

inline void Store8(const SplitSum8& sum, float* re, float* im) {
  _mm256_storeu_ps(re, _mm256_sub_ps(sum.re, sum.re2));
  _mm256_storeu_ps(im, _mm256_add_ps(sum.im, sum.im2));
}

}  // namespace

// Eight bins at a time, walking the block spectra from the newest: spectrum
// a meets partition a for the newer block and partition a - 1, still in
// registers from the step before, for the older one.
void TwoBlockMultiply(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                      const float* const* bIm, uint32_t partitionCount, uint32_t binCount, float* newerRe,
                      float* newerIm, float* olderRe, float* olderIm) {
  uint32_t k = 0;
  for (; k + 8 <= binCount && partitionCount > 0; k += 8) {
    SplitSum8 newer = ZeroSum8(), older = ZeroSum8();
    __m256 lastR = _mm256_loadu_ps(bRe[0] + k);
    __m256 lastI = _mm256_loadu_ps(bIm[0] + k);
    MultiplyAdd8(_mm256_loadu_ps(aRe[0] + k), _mm256_loadu_ps(aIm[0] + k), lastR, lastI, &newer);
    for (uint32_t a = 1; a < partitionCount; ++a) {
      const __m256 xr = _mm256_loadu_ps(aRe[a] + k);
      const __m256 xi = _mm256_loadu_ps(aIm[a] + k);
      MultiplyAdd8(xr, xi, lastR, lastI, &older);
      lastR = _mm256_loadu_ps(bRe[a] + k);
      lastI = _mm256_loadu_ps(bIm[a] + k);
      MultiplyAdd8(xr, xi, lastR, lastI, &newer);
    }
    MultiplyAdd8(_mm256_loadu_ps(aRe[partitionCount] + k), _mm256_loadu_ps(aIm[partitionCount] + k), lastR, lastI,
                 &older);
    Store8(newer, newerRe + k, newerIm + k);
    Store8(older, olderRe + k, olderIm + k);
  }
  plain_form::TwoBlockMultiplyFrom(aRe, aIm, bRe, bIm, partitionCount, k, binCount, newerRe, newerIm, olderRe, olderIm);
}

inline __m256 LoadHalves8(const uint16_t* from) {
  return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

void BlendHalves(const uint16_t* const parts[4], const float weights[4], size_t count, float* out) {
  const __m256 w0 = _mm256_set1_ps(weights[0]);
  const __m256 w1 = _mm256_set1_ps(weights[1]);
  const __m256 w2 = _mm256_set1_ps(weights[2]);
  const __m256 w3 = _mm256_set1_ps(weights[3]);
  size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    __m256 sum = _mm256_mul_ps(w0, LoadHalves8(parts[0] + k));
    sum = _mm256_fmadd_ps(w1, LoadHalves8(parts[1] + k), sum);
    sum = _mm256_fmadd_ps(w2, LoadHalves8(parts[2] + k), sum);
    sum = _mm256_fmadd_ps(w3, LoadHalves8(parts[3] + k), sum);
    _mm256_storeu_ps(out + k, sum);
  }
  const uint16_t* const rest[4] = {parts[0] + k, parts[1] + k, parts[2] + k, parts[3] + k};
  plain_form::BlendHalves(rest, weights, count - k, out + k);
}

// The FFT in eight lanes.
namespace {

// Rows of eight floats become columns.
inline void Transpose8(__m256* rows) {
  const __m256 t0 = _mm256_unpacklo_ps(rows[0], rows[1]), t1 = _mm256_unpackhi_ps(rows[0], rows[1]);
  const __m256 t2 = _mm256_unpacklo_ps(rows[2], rows[3]), t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
  const __m256 t4 = _mm256_unpacklo_ps(rows[4], rows[5]), t5 = _mm256_unpackhi_ps(rows[4], rows[5]);
  const __m256 t6 = _mm256_unpacklo_ps(rows[6], rows[7]), t7 = _mm256_unpackhi_ps(rows[6], rows[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  rows[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
  rows[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  rows[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
  rows[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  rows[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
  rows[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  rows[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
  rows[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// One radix-2 butterfly of eight lanes, as Forward does it: x + y, and
// (x - y) times the twiddle.
struct Lanes8 {
  __m256 re, im;
};

inline void ForwardButterfly8(Lanes8* x, Lanes8* y, __m256 twr, __m256 twi) {
  const __m256 dr = _mm256_sub_ps(x->re, y->re), di = _mm256_sub_ps(x->im, y->im);
  x->re = _mm256_add_ps(x->re, y->re);
  x->im = _mm256_add_ps(x->im, y->im);
  y->re = _mm256_fmsub_ps(dr, twr, _mm256_mul_ps(di, twi));
  y->im = _mm256_fmadd_ps(dr, twi, _mm256_mul_ps(di, twr));
}

// Inverse's: y times the conjugate twiddle, then x + that and x - that.
inline void InverseButterfly8(Lanes8* x, Lanes8* y, __m256 twr, __m256 twi) {
  const __m256 tr = _mm256_fmadd_ps(y->re, twr, _mm256_mul_ps(y->im, twi));
  const __m256 ti = _mm256_fmsub_ps(y->im, twr, _mm256_mul_ps(y->re, twi));
  y->re = _mm256_sub_ps(x->re, tr);
  y->im = _mm256_sub_ps(x->im, ti);
  x->re = _mm256_add_ps(x->re, tr);
  x->im = _mm256_add_ps(x->im, ti);
}

inline Lanes8 Load8(const float* re, const float* im, uint32_t at) {
  return {_mm256_loadu_ps(re + at), _mm256_loadu_ps(im + at)};
}

inline void Store8(const Lanes8& x, float* re, float* im, uint32_t at) {
  _mm256_storeu_ps(re + at, x.re);
  _mm256_storeu_ps(im + at, x.im);
}

enum class Direction { Forward, Inverse };

template <Direction kDirection>
inline void Butterfly8(Lanes8* x, Lanes8* y, __m256 twr, __m256 twi) {
  if constexpr (kDirection == Direction::Forward) {
    ForwardButterfly8(x, y, twr, twi);
  } else {
    InverseButterfly8(x, y, twr, twi);
  }
}

// The radix-2 stages, eight butterflies at a time (every span here has at
// least eight).
template <Direction kDirection>
void WideStageAvx2(const Fft& fft, uint32_t span, float* re, float* im) {
  const uint32_t half = span / 2;
  const float* wr = fft.TwiddleRe(span);
  const float* wi = fft.TwiddleIm(span);
  for (uint32_t start = 0; start < fft.Size(); start += span) {
    for (uint32_t j = start; j < start + half; j += 8) {
      Lanes8 x = Load8(re, im, j), y = Load8(re, im, j + half);
      Butterfly8<kDirection>(&x, &y, _mm256_loadu_ps(wr + j - start), _mm256_loadu_ps(wi + j - start));
      Store8(x, re, im, j);
      Store8(y, re, im, j + half);
    }
  }
}

// The stage of span S/2 on the four quarters of a span S: the first with the
// second, the third with the fourth, on the same twiddles.
template <Direction kDirection>
inline void HalfSpanButterflies(Lanes8* a, Lanes8* b, Lanes8* c, Lanes8* d, const float* wr, const float* wi) {
  const __m256 twr = _mm256_loadu_ps(wr), twi = _mm256_loadu_ps(wi);
  Butterfly8<kDirection>(a, b, twr, twi);
  Butterfly8<kDirection>(c, d, twr, twi);
}

// Two stages in a row, of spans S and S/2, in one pass over memory: the four
// quarters of each span S are loaded once, go through both stages'
// butterflies in registers, and are stored once. Forward runs the stage of
// span S first, Inverse that of span S/2. The butterflies are the single
// stages' own, in the same order, so the results are the same.
template <Direction kDirection>
void WideStagePairAvx2(const Fft& fft, uint32_t span, float* re, float* im) {
  const uint32_t quarter = span / 4;
  const float* wr = fft.TwiddleRe(span);
  const float* wi = fft.TwiddleIm(span);
  const float* wrHalf = fft.TwiddleRe(span / 2);
  const float* wiHalf = fft.TwiddleIm(span / 2);
  for (uint32_t start = 0; start < fft.Size(); start += span) {
    for (uint32_t j = 0; j < quarter; j += 8) {
      const uint32_t at = start + j;
      Lanes8 a = Load8(re, im, at), b = Load8(re, im, at + quarter);
      Lanes8 c = Load8(re, im, at + 2 * quarter), d = Load8(re, im, at + 3 * quarter);
      if constexpr (kDirection == Direction::Inverse) {
        HalfSpanButterflies<kDirection>(&a, &b, &c, &d, wrHalf + j, wiHalf + j);
      }
      Butterfly8<kDirection>(&a, &c, _mm256_loadu_ps(wr + j), _mm256_loadu_ps(wi + j));
      Butterfly8<kDirection>(&b, &d, _mm256_loadu_ps(wr + j + quarter), _mm256_loadu_ps(wi + j + quarter));
      if constexpr (kDirection == Direction::Forward) {
        HalfSpanButterflies<kDirection>(&a, &b, &c, &d, wrHalf + j, wiHalf + j);
      }
      Store8(a, re, im, at);
      Store8(b, re, im, at + quarter);
      Store8(c, re, im, at + 2 * quarter);
      Store8(d, re, im, at + 3 * quarter);
    }
  }
}

void WideStagesForwardAvx2(const Fft& fft, float* re, float* im) {
  uint32_t span = fft.Size();
  for (; span >= 32; span >>= 2) WideStagePairAvx2<Direction::Forward>(fft, span, re, im);
  if (span == 16) WideStageAvx2<Direction::Forward>(fft, span, re, im);
}

void WideStagesInverseAvx2(const Fft& fft, float* re, float* im) {
  // Pairs end at the widest stage: with an odd number of stages, the narrowest runs alone first.
  uint32_t stages = 0;
  for (uint32_t span = 16; span <= fft.Size(); span <<= 1) ++stages;
  uint32_t span = 16;
  if (stages % 2 == 1) {
    WideStageAvx2<Direction::Inverse>(fft, span, re, im);
    span <<= 1;
  }
  for (; span <= fft.Size(); span <<= 2) WideStagePairAvx2<Direction::Inverse>(fft, span * 2, re, im);
}

}  // namespace

void FftForward(const Fft& fft, float* re, float* im) {
  WideStagesForwardAvx2(fft, re, im);
  for (uint32_t batch = 0; batch < fft.Size(); batch += 64) {
    __m256 r[8], i[8];
    for (int g = 0; g < 8; ++g) {
      r[g] = _mm256_loadu_ps(re + batch + 8 * g);
      i[g] = _mm256_loadu_ps(im + batch + 8 * g);
    }
    Transpose8(r);
    Transpose8(i);
    Forward8(r, i);
    for (int p = 0; p < 8; ++p) {
      _mm256_storeu_ps(re + batch + 8 * p, r[p]);
      _mm256_storeu_ps(im + batch + 8 * p, i[p]);
    }
  }
}

void FftInverse(const Fft& fft, float* re, float* im) {
  for (uint32_t batch = 0; batch < fft.Size(); batch += 64) {
    __m256 r[8], i[8];
    for (int p = 0; p < 8; ++p) {
      r[p] = _mm256_loadu_ps(re + batch + 8 * p);
      i[p] = _mm256_loadu_ps(im + batch + 8 * p);
    }
    Inverse8(r, i);
    Transpose8(r);
    Transpose8(i);
    for (int g = 0; g < 8; ++g) {
      _mm256_storeu_ps(re + batch + 8 * g, r[g]);
      _mm256_storeu_ps(im + batch + 8 * g, i[g]);
    }
  }
  WideStagesInverseAvx2(fft, re, im);
}

// For 128 points the mirror of each vector of eight places is another
// vector permuted: in the upper half the places run backwards (place p
// mirrors 191 - p); in the lower half, row r of eight mirrors row 7 - r with
// lanes 2 and 3, 4 and 7, 5 and 6 swapped, except its lane 0, which mirrors
// lane 0 of the row the same swap names. Other sizes take the plain form.
void FftSplitTwoReal(const Fft& fft, const float* re, const float* im, float* aRe, float* aIm, float* bRe, float* bIm) {
  if (fft.Size() != 128) {
    plain_form::FftSplitTwoReal(fft, re, im, aRe, aIm, bRe, bIm);
    return;
  }
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256i swap = _mm256_setr_epi32(0, 1, 3, 2, 7, 6, 5, 4);
  const __m256i backwards = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  constexpr int kLaneZeroRow[8] = {0, 1, 3, 2, 7, 6, 5, 4};
  for (int row = 0; row < 16; ++row) {
    const __m256 zr = _mm256_loadu_ps(re + 8 * row);
    const __m256 zi = _mm256_loadu_ps(im + 8 * row);
    __m256 mr, mi;
    if (row < 8) {
      const int other = 7 - row;
      const int laneZero = kLaneZeroRow[row];
      mr = _mm256_blend_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(re + 8 * other), swap),
                           _mm256_loadu_ps(re + 8 * laneZero), 0x01);
      mi = _mm256_blend_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(im + 8 * other), swap),
                           _mm256_loadu_ps(im + 8 * laneZero), 0x01);
    } else {
      const int other = 23 - row;
      mr = _mm256_permutevar8x32_ps(_mm256_loadu_ps(re + 8 * other), backwards);
      mi = _mm256_permutevar8x32_ps(_mm256_loadu_ps(im + 8 * other), backwards);
    }
    _mm256_storeu_ps(aRe + 8 * row, _mm256_mul_ps(half, _mm256_add_ps(zr, mr)));
    _mm256_storeu_ps(aIm + 8 * row, _mm256_mul_ps(half, _mm256_sub_ps(zi, mi)));
    _mm256_storeu_ps(bRe + 8 * row, _mm256_mul_ps(half, _mm256_add_ps(zi, mi)));
    _mm256_storeu_ps(bIm + 8 * row, _mm256_mul_ps(half, _mm256_sub_ps(mr, zr)));
  }
}

}  // namespace tavrik::platform::avx2_form
