#include "dsp/fft.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVRIK_FFT_X86 1
#endif

namespace tavrik::platform {
namespace {

constexpr float kHalfRoot2 = 0.70710678118654752f;

uint32_t ReverseBits(uint32_t value, uint32_t bitCount) {
  uint32_t reversed = 0;
  for (uint32_t bit = 0; bit < bitCount; ++bit) reversed |= ((value >> bit) & 1u) << (bitCount - 1 - bit);
  return reversed;
}

// An 8-point transform of x[0..8), decimation in frequency: the result for
// bin m lands in x[ReverseBits(m, 3)]. V is a float (one group) or a vector
// (a group per lane); the arithmetic is the same.
template <typename V>
inline __attribute__((always_inline)) void Forward8(V* re, V* im) {
  const float h = kHalfRoot2;  // vectors take a scalar operand in every lane
  // Span 8: twiddles 1, (1-i)/√2, -i, (-1-i)/√2.
  V dr[4], di[4];
  for (int j = 0; j < 4; ++j) {
    dr[j] = re[j] - re[j + 4];
    di[j] = im[j] - im[j + 4];
    re[j] = re[j] + re[j + 4];
    im[j] = im[j] + im[j + 4];
  }
  re[4] = dr[0];
  im[4] = di[0];
  re[5] = (dr[1] + di[1]) * h;
  im[5] = (di[1] - dr[1]) * h;
  re[6] = di[2];
  im[6] = -dr[2];
  re[7] = (di[3] - dr[3]) * h;
  im[7] = -(dr[3] + di[3]) * h;
  // Span 4: twiddles 1, -i.
  for (int base = 0; base < 8; base += 4) {
    for (int j = 0; j < 2; ++j) {
      const V ar = re[base + j], ai = im[base + j], br = re[base + j + 2], bi = im[base + j + 2];
      re[base + j] = ar + br;
      im[base + j] = ai + bi;
      if (j == 0) {
        re[base + j + 2] = ar - br;
        im[base + j + 2] = ai - bi;
      } else {
        re[base + j + 2] = ai - bi;
        im[base + j + 2] = br - ar;
      }
    }
  }
  // Span 2.
  for (int base = 0; base < 8; base += 2) {
    const V ar = re[base], ai = im[base], br = re[base + 1], bi = im[base + 1];
    re[base] = ar + br;
    im[base] = ai + bi;
    re[base + 1] = ar - br;
    im[base + 1] = ai - bi;
  }
}

// Forward8 undone (times 8): decimation in time with conjugate twiddles.
template <typename V>
inline __attribute__((always_inline)) void Inverse8(V* re, V* im) {
  const float h = kHalfRoot2;  // vectors take a scalar operand in every lane
  for (int base = 0; base < 8; base += 2) {
    const V ar = re[base], ai = im[base], br = re[base + 1], bi = im[base + 1];
    re[base] = ar + br;
    im[base] = ai + bi;
    re[base + 1] = ar - br;
    im[base + 1] = ai - bi;
  }
  for (int base = 0; base < 8; base += 4) {
    for (int j = 0; j < 2; ++j) {
      const V ar = re[base + j], ai = im[base + j];
      V br = re[base + j + 2], bi = im[base + j + 2];
      if (j == 1) {  // times +i
        const V t = br;
        br = -bi;
        bi = t;
      }
      re[base + j] = ar + br;
      im[base + j] = ai + bi;
      re[base + j + 2] = ar - br;
      im[base + j + 2] = ai - bi;
    }
  }
  // Span 8: conjugate twiddles 1, (1+i)/√2, +i, (-1+i)/√2.
  V tr[4], ti[4];
  tr[0] = re[4];
  ti[0] = im[4];
  tr[1] = (re[5] - im[5]) * h;
  ti[1] = (re[5] + im[5]) * h;
  tr[2] = -im[6];
  ti[2] = re[6];
  tr[3] = -(re[7] + im[7]) * h;
  ti[3] = (re[7] - im[7]) * h;
  for (int j = 0; j < 4; ++j) {
    re[j + 4] = re[j] - tr[j];
    im[j + 4] = im[j] - ti[j];
    re[j] = re[j] + tr[j];
    im[j] = im[j] + ti[j];
  }
}

// The radix-2 stages, widest first for Forward, narrowest first for Inverse.
void WideStagesForward(const Fft& fft, float* re, float* im) {
  const uint32_t size = fft.Size();
  for (uint32_t span = size; span >= 16; span >>= 1) {
    const uint32_t half = span / 2;
    const float* __restrict wr = fft.TwiddleRe(span);
    const float* __restrict wi = fft.TwiddleIm(span);
    for (uint32_t start = 0; start < size; start += span) {
      float* __restrict ar = re + start;
      float* __restrict ai = im + start;
      float* __restrict br = re + start + half;
      float* __restrict bi = im + start + half;
      for (uint32_t j = 0; j < half; ++j) {
        const float dr = ar[j] - br[j];
        const float di = ai[j] - bi[j];
        ar[j] += br[j];
        ai[j] += bi[j];
        br[j] = dr * wr[j] - di * wi[j];
        bi[j] = dr * wi[j] + di * wr[j];
      }
    }
  }
}

void WideStagesInverse(const Fft& fft, float* re, float* im) {
  const uint32_t size = fft.Size();
  for (uint32_t span = 16; span <= size; span <<= 1) {
    const uint32_t half = span / 2;
    const float* __restrict wr = fft.TwiddleRe(span);
    const float* __restrict wi = fft.TwiddleIm(span);
    for (uint32_t start = 0; start < size; start += span) {
      float* __restrict ar = re + start;
      float* __restrict ai = im + start;
      float* __restrict br = re + start + half;
      float* __restrict bi = im + start + half;
      for (uint32_t j = 0; j < half; ++j) {
        const float tr = br[j] * wr[j] + bi[j] * wi[j];
        const float ti = bi[j] * wr[j] - br[j] * wi[j];
        br[j] = ar[j] - tr;
        bi[j] = ai[j] - ti;
        ar[j] += tr;
        ai[j] += ti;
      }
    }
  }
}

// Eight groups of eight at a time: group g's bin slot p goes to
// [64·batch + 8·p + g].
void ForwardPlain(const Fft& fft, float* re, float* im) {
  WideStagesForward(fft, re, im);
  float r[64], i[64];
  for (uint32_t batch = 0; batch < fft.Size(); batch += 64) {
    for (uint32_t g = 0; g < 8; ++g) {
      float gr[8], gi[8];
      for (int p = 0; p < 8; ++p) {
        gr[p] = re[batch + 8 * g + p];
        gi[p] = im[batch + 8 * g + p];
      }
      Forward8(gr, gi);
      for (int p = 0; p < 8; ++p) {
        r[8 * p + g] = gr[p];
        i[8 * p + g] = gi[p];
      }
    }
    for (int n = 0; n < 64; ++n) {
      re[batch + n] = r[n];
      im[batch + n] = i[n];
    }
  }
}

void SplitTwoRealPlain(const Fft& fft, const float* re, const float* im, float* aRe, float* aIm, float* bRe,
                       float* bIm) {
  for (uint32_t p = 0; p < fft.Size(); ++p) {
    const uint32_t m = fft.MirrorIndex(p);
    // a = (Z[k] + conj(Z[N - k])) / 2, b = (Z[k] - conj(Z[N - k])) / 2i.
    aRe[p] = 0.5f * (re[p] + re[m]);
    aIm[p] = 0.5f * (im[p] - im[m]);
    bRe[p] = 0.5f * (im[p] + im[m]);
    bIm[p] = 0.5f * (re[m] - re[p]);
  }
}

void InversePlain(const Fft& fft, float* re, float* im) {
  float r[64], i[64];
  for (uint32_t batch = 0; batch < fft.Size(); batch += 64) {
    for (uint32_t g = 0; g < 8; ++g) {
      float gr[8], gi[8];
      for (int p = 0; p < 8; ++p) {
        gr[p] = re[batch + 8 * p + g];
        gi[p] = im[batch + 8 * p + g];
      }
      Inverse8(gr, gi);
      for (int p = 0; p < 8; ++p) {
        r[8 * g + p] = gr[p];
        i[8 * g + p] = gi[p];
      }
    }
    for (int n = 0; n < 64; ++n) {
      re[batch + n] = r[n];
      im[batch + n] = i[n];
    }
  }
  WideStagesInverse(fft, re, im);
}

#if defined(TAVRIK_FFT_X86)

// Rows of eight floats become columns.
__attribute__((target("avx2,fma"))) inline void Transpose8(__m256* rows) {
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

__attribute__((target("avx2,fma"))) inline void ForwardButterfly8(Lanes8* x, Lanes8* y, __m256 twr, __m256 twi) {
  const __m256 dr = _mm256_sub_ps(x->re, y->re), di = _mm256_sub_ps(x->im, y->im);
  x->re = _mm256_add_ps(x->re, y->re);
  x->im = _mm256_add_ps(x->im, y->im);
  y->re = _mm256_fmsub_ps(dr, twr, _mm256_mul_ps(di, twi));
  y->im = _mm256_fmadd_ps(dr, twi, _mm256_mul_ps(di, twr));
}

// Inverse's: y times the conjugate twiddle, then x + that and x - that.
__attribute__((target("avx2,fma"))) inline void InverseButterfly8(Lanes8* x, Lanes8* y, __m256 twr, __m256 twi) {
  const __m256 tr = _mm256_fmadd_ps(y->re, twr, _mm256_mul_ps(y->im, twi));
  const __m256 ti = _mm256_fmsub_ps(y->im, twr, _mm256_mul_ps(y->re, twi));
  y->re = _mm256_sub_ps(x->re, tr);
  y->im = _mm256_sub_ps(x->im, ti);
  x->re = _mm256_add_ps(x->re, tr);
  x->im = _mm256_add_ps(x->im, ti);
}

__attribute__((target("avx2,fma"))) inline Lanes8 Load8(const float* re, const float* im, uint32_t at) {
  return {_mm256_loadu_ps(re + at), _mm256_loadu_ps(im + at)};
}

__attribute__((target("avx2,fma"))) inline void Store8(const Lanes8& x, float* re, float* im, uint32_t at) {
  _mm256_storeu_ps(re + at, x.re);
  _mm256_storeu_ps(im + at, x.im);
}

enum class Direction { Forward, Inverse };

template <Direction kDirection>
__attribute__((target("avx2,fma"))) inline void Butterfly8(Lanes8* x, Lanes8* y, __m256 twr, __m256 twi) {
  if constexpr (kDirection == Direction::Forward) {
    ForwardButterfly8(x, y, twr, twi);
  } else {
    InverseButterfly8(x, y, twr, twi);
  }
}

// The radix-2 stages, eight butterflies at a time (every span here has at
// least eight).
template <Direction kDirection>
__attribute__((target("avx2,fma"))) void WideStageAvx2(const Fft& fft, uint32_t span, float* re, float* im) {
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
__attribute__((target("avx2,fma"))) inline void HalfSpanButterflies(Lanes8* a, Lanes8* b, Lanes8* c, Lanes8* d,
                                                                    const float* wr, const float* wi) {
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
__attribute__((target("avx2,fma"))) void WideStagePairAvx2(const Fft& fft, uint32_t span, float* re, float* im) {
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

__attribute__((target("avx2,fma"))) void WideStagesForwardAvx2(const Fft& fft, float* re, float* im) {
  uint32_t span = fft.Size();
  for (; span >= 32; span >>= 2) WideStagePairAvx2<Direction::Forward>(fft, span, re, im);
  if (span == 16) WideStageAvx2<Direction::Forward>(fft, span, re, im);
}

__attribute__((target("avx2,fma"))) void WideStagesInverseAvx2(const Fft& fft, float* re, float* im) {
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

__attribute__((target("avx2,fma"))) void ForwardAvx2(const Fft& fft, float* re, float* im) {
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

__attribute__((target("avx2,fma"))) void InverseAvx2(const Fft& fft, float* re, float* im) {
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
__attribute__((target("avx2,fma"))) void SplitTwoRealAvx2(const Fft& fft, const float* re, const float* im,
                                                          float* aRe, float* aIm, float* bRe, float* bIm) {
  if (fft.Size() != 128) {
    SplitTwoRealPlain(fft, re, im, aRe, aIm, bRe, bIm);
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

#endif

}  // namespace

#if defined(TAVRIK_FFT_X86)
const cpu::VectorKernel<Fft::SplitPass> Fft::kSplitTwoReal{{cpu::VectorForm::Plain, SplitTwoRealPlain},
                                                           {cpu::VectorForm::Avx2, SplitTwoRealAvx2}};
const cpu::VectorKernel<Fft::Pass> Fft::kForward{{cpu::VectorForm::Plain, ForwardPlain},
                                                 {cpu::VectorForm::Avx2, ForwardAvx2}};
const cpu::VectorKernel<Fft::Pass> Fft::kInverse{{cpu::VectorForm::Plain, InversePlain},
                                                 {cpu::VectorForm::Avx2, InverseAvx2}};
#else
const cpu::VectorKernel<Fft::SplitPass> Fft::kSplitTwoReal{{cpu::VectorForm::Plain, SplitTwoRealPlain}};
const cpu::VectorKernel<Fft::Pass> Fft::kForward{{cpu::VectorForm::Plain, ForwardPlain}};
const cpu::VectorKernel<Fft::Pass> Fft::kInverse{{cpu::VectorForm::Plain, InversePlain}};
#endif

Fft::Fft(uint32_t size) : size_(size), log2Size_(0) {
  while ((1u << log2Size_) < size) ++log2Size_;
  for (uint32_t span = 16; span <= size; span <<= 1) {
    for (uint32_t j = 0; j < span / 2; ++j) {
      const double angle = -2.0 * M_PI * j / span;
      twiddleRe_.push_back(static_cast<float>(std::cos(angle)));
      twiddleIm_.push_back(static_cast<float>(std::sin(angle)));
    }
  }
  mirror_.resize(size);
  for (uint32_t k = 0; k < size; ++k) mirror_[BinIndex(k)] = BinIndex((size - k) % size);
}

void Fft::Forward(float* re, float* im) const { kForward.Allowed()(*this, re, im); }
void Fft::Inverse(float* re, float* im) const { kInverse.Allowed()(*this, re, im); }
void Fft::SplitTwoReal(const float* re, const float* im, float* aRe, float* aIm, float* bRe, float* bIm) const {
  kSplitTwoReal.Allowed()(*this, re, im, aRe, aIm, bRe, bIm);
}

uint32_t Fft::BinIndex(uint32_t k) const {
  // The wide stages leave in group g the bins k with k mod (N/8) equal to g
  // bit-reversed; the 8-point transform puts bin k / (N/8) at its slot
  // reversed; the slot and the group then pick the place.
  const uint32_t groupBits = log2Size_ - 3;
  const uint32_t group = ReverseBits(k & ((1u << groupBits) - 1), groupBits);
  const uint32_t slot = ReverseBits(k >> groupBits, 3);
  return (group / 8) * 64 + slot * 8 + group % 8;
}

}  // namespace tavrik::platform
