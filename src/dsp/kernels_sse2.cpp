// The SSE2 form of the vector kernels, built with -msse2 (and no fused
// multiply-adds). Each loop finishes with the plain form.
#include <immintrin.h>

#include "dsp/catmull_rom.h"
#include "dsp/kernel_forms.h"

namespace tavrik::platform::sse2_form {
namespace {

// Four interpolations at once, each register holding one tap of 4 frames.
// t is taken from the top 24 bits of each lane's 32-bit fraction, which a
// float holds exactly.
inline __m128 CatmullRom4(__m128 xm1, __m128 x0, __m128 x1, __m128 x2, __m128i fractions) {
  const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(fractions, 8)), _mm_set1_ps(1.0f / 16777216.0f));
  const __m128 a = _mm_sub_ps(x1, xm1);
  const __m128 b = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(2.0f), xm1), _mm_mul_ps(_mm_set1_ps(4.0f), x1)),
                              _mm_add_ps(_mm_mul_ps(_mm_set1_ps(5.0f), x0), x2));
  const __m128 c = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(3.0f), _mm_sub_ps(x0, x1)), x2), xm1);
  const __m128 poly = _mm_add_ps(a, _mm_mul_ps(t, _mm_add_ps(b, _mm_mul_ps(t, c))));
  return _mm_add_ps(x0, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), t), poly));
}

// The 4 taps of the 4 frames at position + k·step, transposed so each
// register holds one tap of the 4 frames; advances position by 4 steps.
struct Taps4 {
  __m128 xm1, x0, x1, x2;
};
inline Taps4 LoadTaps4(const float* source, uint64_t* position, uint64_t step) {
  const uint64_t p0 = *position;
  const uint64_t p1 = p0 + step;
  const uint64_t p2 = p1 + step;
  const uint64_t p3 = p2 + step;
  *position = p3 + step;
  Taps4 taps{_mm_loadu_ps(source + (p0 >> kPositionFractionBits)), _mm_loadu_ps(source + (p1 >> kPositionFractionBits)),
             _mm_loadu_ps(source + (p2 >> kPositionFractionBits)),
             _mm_loadu_ps(source + (p3 >> kPositionFractionBits))};
  _MM_TRANSPOSE4_PS(taps.xm1, taps.x0, taps.x1, taps.x2);
  return taps;
}

// The low 32 bits of 4 positions a step apart, the fractions: they advance
// by the low bits of 4 steps, wrapping exactly as the full positions carry.
inline __m128i Fractions4(uint64_t position, uint64_t step) {
  return _mm_setr_epi32(static_cast<int>(position), static_cast<int>(position + step),
                        static_cast<int>(position + 2 * step), static_cast<int>(position + 3 * step));
}

inline __m128 LoadFour(const float* s) { return _mm_loadu_ps(s); }
inline __m128 LoadFour(const int16_t* s) {
  const __m128i words = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
  return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16));  // sign-extended
}

// The frames the vector loop does, from 0; returns how many. The mix's
// channel count is a constant of each loop, so none of them branches on it.
template <uint32_t kMixChannels, typename Sample>
uint32_t MixDirectFrames(const Sample* s, uint32_t channels, uint32_t count, LinearGains g, float* m) {
  uint32_t k = 0;
  if (channels == 1) {
    const __m128 ordinals = _mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f);
    __m128 gainLeft = _mm_add_ps(_mm_set1_ps(g.left), _mm_mul_ps(_mm_set1_ps(g.leftStep), ordinals));
    __m128 gainRight = _mm_add_ps(_mm_set1_ps(g.right), _mm_mul_ps(_mm_set1_ps(g.rightStep), ordinals));
    const __m128 gainLeftStep = _mm_set1_ps(4.0f * g.leftStep);
    const __m128 gainRightStep = _mm_set1_ps(4.0f * g.rightStep);
    for (; k + 4 <= count; k += 4) {
      const __m128 x = LoadFour(s + k);
      const __m128 left = _mm_mul_ps(x, gainLeft);
      gainLeft = _mm_add_ps(gainLeft, gainLeftStep);
      if constexpr (kMixChannels == 1) {
        _mm_storeu_ps(m + k, _mm_add_ps(_mm_loadu_ps(m + k), left));
        continue;
      }
      const __m128 right = _mm_mul_ps(x, gainRight);
      _mm_storeu_ps(m + 2 * k, _mm_add_ps(_mm_loadu_ps(m + 2 * k), _mm_unpacklo_ps(left, right)));
      _mm_storeu_ps(m + 2 * k + 4, _mm_add_ps(_mm_loadu_ps(m + 2 * k + 4), _mm_unpackhi_ps(left, right)));
      gainRight = _mm_add_ps(gainRight, gainRightStep);
    }
  } else if constexpr (kMixChannels == 2) {
    // Two interleaved frames per register: gains (left, right) of frame
    // k+1 and k+2.
    __m128 gains = _mm_add_ps(
        _mm_setr_ps(g.left, g.right, g.left, g.right),
        _mm_mul_ps(_mm_setr_ps(g.leftStep, g.rightStep, g.leftStep, g.rightStep), _mm_setr_ps(1.0f, 1.0f, 2.0f, 2.0f)));
    const __m128 gainStep = _mm_setr_ps(2.0f * g.leftStep, 2.0f * g.rightStep, 2.0f * g.leftStep, 2.0f * g.rightStep);
    for (; k + 2 <= count; k += 2) {
      _mm_storeu_ps(m + 2 * k, _mm_add_ps(_mm_loadu_ps(m + 2 * k), _mm_mul_ps(LoadFour(s + 2 * k), gains)));
      gains = _mm_add_ps(gains, gainStep);
    }
  }
  return k;
}

}  // namespace

// Both scale by the gain and then by 2^15 (exact), clamp before the
// conversion, and round in the processor's current mode, as the plain form.
void ToPcm16(const float* mix, uint32_t sampleCount, float master, uint8_t* out) {
  uint32_t i = 0;
  const __m128 gain = _mm_set1_ps(master);
  const __m128 full = _mm_set1_ps(32768.0f);
  const __m128 low = _mm_set1_ps(-32768.0f);
  const __m128 high = _mm_set1_ps(32767.0f);
  for (; i + 8 <= sampleCount; i += 8) {
    __m128 a = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(mix + i), gain), full);
    __m128 b = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(mix + i + 4), gain), full);
    a = _mm_max_ps(_mm_min_ps(a, high), low);
    b = _mm_max_ps(_mm_min_ps(b, high), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
  }
  plain_form::ToPcm16(mix + i, sampleCount - i, master, out + 2 * i);
}

void AddEars(const float* left, const float* right, uint32_t frameCount, float* stereo) {
  uint32_t i = 0;
  for (; i + 4 <= frameCount; i += 4) {
    const __m128 l = _mm_loadu_ps(left + i);
    const __m128 r = _mm_loadu_ps(right + i);
    _mm_storeu_ps(stereo + 2 * i, _mm_add_ps(_mm_loadu_ps(stereo + 2 * i), _mm_unpacklo_ps(l, r)));
    _mm_storeu_ps(stereo + 2 * i + 4, _mm_add_ps(_mm_loadu_ps(stereo + 2 * i + 4), _mm_unpackhi_ps(l, r)));
  }
  plain_form::AddEars(left + i, right + i, frameCount - i, stereo + 2 * i);
}

void ResampleMono(const float* source, uint64_t position, uint64_t step, uint32_t frameCount, float* out) {
  uint32_t i = 0;
  __m128i fractions = Fractions4(position, step);
  const __m128i fractionStep = _mm_set1_epi32(static_cast<int>(4 * step));
  for (; i + 4 <= frameCount; i += 4) {
    const Taps4 taps = LoadTaps4(source, &position, step);
    _mm_storeu_ps(out + i, CatmullRom4(taps.xm1, taps.x0, taps.x1, taps.x2, fractions));
    fractions = _mm_add_epi32(fractions, fractionStep);
  }
  plain_form::ResampleMono(source, position, step, frameCount - i, out + i);
}

namespace {

template <typename Sample>
uint32_t MixDirectFrames(const Sample* s, uint32_t channels, uint32_t count, LinearGains g, uint32_t mixChannels,
                         float* m) {
  return mixChannels == 1 ? MixDirectFrames<1>(s, channels, count, g, m) : MixDirectFrames<2>(s, channels, count, g, m);
}

// The frames the vector loop does, from 0, advancing position past them;
// returns how many.
template <uint32_t kMixChannels>
uint32_t MixResampledMonoFrames(const float* source, uint64_t* position, uint64_t step, uint32_t frameCount,
                                LinearGains g, float* mix) {
  const __m128 ordinals = _mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f);
  __m128 gainLeft = _mm_add_ps(_mm_set1_ps(g.left), _mm_mul_ps(_mm_set1_ps(g.leftStep), ordinals));
  __m128 gainRight = _mm_add_ps(_mm_set1_ps(g.right), _mm_mul_ps(_mm_set1_ps(g.rightStep), ordinals));
  const __m128 gainLeftStep = _mm_set1_ps(4.0f * g.leftStep);
  const __m128 gainRightStep = _mm_set1_ps(4.0f * g.rightStep);
  __m128i fractions = Fractions4(*position, step);
  const __m128i fractionStep = _mm_set1_epi32(static_cast<int>(4 * step));
  uint32_t i = 0;
  for (; i + 4 <= frameCount; i += 4) {
    const Taps4 taps = LoadTaps4(source, position, step);
    const __m128 y = CatmullRom4(taps.xm1, taps.x0, taps.x1, taps.x2, fractions);
    fractions = _mm_add_epi32(fractions, fractionStep);
    const __m128 left = _mm_mul_ps(y, gainLeft);
    gainLeft = _mm_add_ps(gainLeft, gainLeftStep);
    float* m = mix + kMixChannels * i;
    if constexpr (kMixChannels == 1) {
      _mm_storeu_ps(m, _mm_add_ps(_mm_loadu_ps(m), left));
      continue;
    }
    const __m128 right = _mm_mul_ps(y, gainRight);
    _mm_storeu_ps(m, _mm_add_ps(_mm_loadu_ps(m), _mm_unpacklo_ps(left, right)));
    _mm_storeu_ps(m + 4, _mm_add_ps(_mm_loadu_ps(m + 4), _mm_unpackhi_ps(left, right)));
    gainRight = _mm_add_ps(gainRight, gainRightStep);
  }
  return i;
}

}  // namespace

void MixResampledMono(const float* source, uint64_t position, uint64_t step, uint32_t frameCount, LinearGains g,
                      uint32_t mixChannels, float* mix) {
  const uint32_t i = mixChannels == 1 ? MixResampledMonoFrames<1>(source, &position, step, frameCount, g, mix)
                                      : MixResampledMonoFrames<2>(source, &position, step, frameCount, g, mix);
  // The plain loop goes on from frame i, its gains counted from the run's start.
  plain_form::MixResampledMonoFrom(source, position, step, i, frameCount, g, mixChannels, mix);
}

void MixDirect(const float* signal, uint32_t channels, uint32_t frameCount, LinearGains g, uint32_t mixChannels,
               float* mix) {
  const uint32_t done = MixDirectFrames(signal, channels, frameCount, g, mixChannels, mix);
  plain_form::MixDirectFrom(signal, channels, done, frameCount, g, mixChannels, mix);
}

void MixDirectPcm16(const int16_t* signal, uint32_t channels, uint32_t frameCount, LinearGains g, uint32_t mixChannels,
                    float* mix) {
  const uint32_t done = MixDirectFrames(signal, channels, frameCount, g, mixChannels, mix);
  plain_form::MixDirectPcm16From(signal, channels, done, frameCount, g, mixChannels, mix);
}

float DotProduct(const float* a, const float* b, uint32_t count) {
  __m128 low = _mm_setzero_ps();
  __m128 high = _mm_setzero_ps();
  uint32_t j = 0;
  for (; j + 8 <= count; j += 8) {
    low = _mm_add_ps(low, _mm_mul_ps(_mm_loadu_ps(a + j), _mm_loadu_ps(b + j)));
    high = _mm_add_ps(high, _mm_mul_ps(_mm_loadu_ps(a + j + 4), _mm_loadu_ps(b + j + 4)));
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_add_ps(low, high));
  float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  for (; j < count; ++j) sum += a[j] * b[j];
  return sum;
}

// Sixteen outputs at a time in four accumulators (the adds of one do not
// wait for another's), each tap broadcast once for all of them.
void HrtfFir(const float* input, const float* reversedTaps, uint32_t tapCount, uint32_t frameCount, float* out) {
  uint32_t i = 0;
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
  for (; i + 4 <= frameCount; i += 4) {
    __m128 a = _mm_setzero_ps();
    for (uint32_t k = 0; k < tapCount; ++k)
      a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(reversedTaps[k]), _mm_loadu_ps(input + i + k)));
    _mm_storeu_ps(out + i, a);
  }
  plain_form::HrtfFir(input + i, reversedTaps, tapCount, frameCount - i, out + i);
}

// Eight outputs per ear at a time, each input vector loaded once for both.
void HrtfFirPair(const float* input, const float* reversedLeft, const float* reversedRight, uint32_t tapCount,
                 uint32_t frameCount, float* outLeft, float* outRight) {
  uint32_t i = 0;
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
  plain_form::HrtfFirPair(input + i, reversedLeft, reversedRight, tapCount, frameCount - i, outLeft + i, outRight + i);
}

}  // namespace tavrik::platform::sse2_form
