#include "mixer/voice_renderer.h"

#include <algorithm>

#include "cpu/vector_forms.h"
#include "dsp/catmull_rom.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tavrik::platform {
namespace {

constexpr float kScale16 = 1.0f / 32768.0f;
constexpr float kScale8 = 1.0f / 128.0f;

// Converts a contiguous run of frames that lies inside the buffer, keeping
// its channels or averaging stereo to mono (outChannels 1).
void ConvertRun(const Voice& voice, uint32_t firstFrame, uint32_t frameCount, uint32_t outChannels, float* out) {
  const uint32_t channels = voice.format.nChannels;
  const uint8_t* bytes = voice.data.get() + static_cast<size_t>(firstFrame) * voice.format.nBlockAlign;
  if (voice.format.wBitsPerSample == 16) {
    const int16_t* s = reinterpret_cast<const int16_t*>(bytes);
    if (channels == outChannels) {
      const uint32_t n = frameCount * channels;
      for (uint32_t i = 0; i < n; ++i) out[i] = s[i] * kScale16;
    } else {
      for (uint32_t i = 0; i < frameCount; ++i) out[i] = (s[2 * i] + s[2 * i + 1]) * (0.5f * kScale16);
    }
  } else {
    const uint8_t* s = bytes;
    if (channels == outChannels) {
      const uint32_t n = frameCount * channels;
      for (uint32_t i = 0; i < n; ++i) out[i] = (static_cast<int>(s[i]) - 128) * kScale8;
    } else {
      for (uint32_t i = 0; i < frameCount; ++i)
        out[i] = (static_cast<int>(s[2 * i]) + static_cast<int>(s[2 * i + 1]) - 256) * (0.5f * kScale8);
    }
  }
}

}  // namespace

void GatherFrames(const Voice& voice, int64_t firstFrame, uint32_t frameCount, bool looping,
                  uint32_t outChannels, float* out) {
  const int64_t length = voice.frameCount;
  int64_t frame = firstFrame;
  uint32_t done = 0;
  while (done < frameCount) {
    uint32_t remaining = frameCount - done;
    float* dest = out + static_cast<size_t>(done) * outChannels;
    int64_t inside = frame;
    if (looping) {
      inside = frame % length;
      if (inside < 0) inside += length;
    }
    if (inside < 0 || inside >= length) {
      // Silence before the start or after the end of a one-shot buffer.
      uint32_t run = remaining;
      if (inside < 0) run = static_cast<uint32_t>(std::min<int64_t>(remaining, -inside));
      std::fill(dest, dest + static_cast<size_t>(run) * outChannels, 0.0f);
      done += run;
      frame += run;
      continue;
    }
    uint32_t run = static_cast<uint32_t>(std::min<int64_t>(remaining, length - inside));
    ConvertRun(voice, static_cast<uint32_t>(inside), run, outChannels, dest);
    done += run;
    frame += run;
  }
}

void RetargetRamp(GainRamp* ramp, float left, float right, uint32_t rampFrames) {
  ramp->target[0] = left;
  ramp->target[1] = right;
  if (rampFrames == 0) {
    ramp->current[0] = left;
    ramp->current[1] = right;
    ramp->framesLeft = 0;
    return;
  }
  ramp->delta[0] = (left - ramp->current[0]) / static_cast<float>(rampFrames);
  ramp->delta[1] = (right - ramp->current[1]) / static_cast<float>(rampFrames);
  ramp->framesLeft = rampFrames;
}

namespace {

// Gains over a run of frames: frame k gets left + leftStep·(k+1) and
// right + rightStep·(k+1), so a ramp and a constant gain are one case.
struct LinearGains {
  float left, leftStep, right, rightStep;
};

// Splits frameCount frames into the ramping part and the constant part and
// calls mixRun(firstFrame, count, gains) for each.
template <typename MixRun>
void ForEachGainRun(GainRamp* ramp, uint32_t frameCount, MixRun mixRun) {
  const uint32_t rampCount = std::min(frameCount, ramp->framesLeft);
  if (rampCount > 0) {
    mixRun(0u, rampCount, LinearGains{ramp->current[0], ramp->delta[0], ramp->current[1], ramp->delta[1]});
    ramp->framesLeft -= rampCount;
    if (ramp->framesLeft == 0) {
      ramp->current[0] = ramp->target[0];
      ramp->current[1] = ramp->target[1];
    } else {
      ramp->current[0] += ramp->delta[0] * static_cast<float>(rampCount);
      ramp->current[1] += ramp->delta[1] * static_cast<float>(rampCount);
    }
  }
  if (frameCount > rampCount && (ramp->current[0] != 0.0f || ramp->current[1] != 0.0f))
    mixRun(rampCount, frameCount - rampCount, LinearGains{ramp->current[0], 0.0f, ramp->current[1], 0.0f});
}

// The mono resampler writes kOut channels: 2 adds into the stereo mix, 1
// into a mono sum with the left gains (what the stereo mix's left side gets).

// Scalar mono resampling for the frames the vector loop leaves.
template <uint32_t kOut>
void MixResampledMonoScalar(const float* source, uint64_t position, uint64_t step, uint32_t frameCount,
                            LinearGains g, uint32_t gainOffset, float* mix) {
  for (uint32_t i = 0; i < frameCount; ++i) {
    const float* p = source + (position >> kPositionFractionBits);
    const float t = PositionFraction(position);
    const float y = CatmullRom(p[0], p[1], p[2], p[3], t);
    const float k = static_cast<float>(gainOffset + i + 1);
    mix[kOut * i] += y * (g.left + g.leftStep * k);
    if constexpr (kOut == 2) mix[2 * i + 1] += y * (g.right + g.rightStep * k);
    position += step;
  }
}

#if defined(__GNUC__) && defined(__x86_64__)
#define TAVRIK_HAS_AVX2_KERNEL 1
// The same as the SSE loop below, 8 frames at a time with AVX2 and FMA, for
// processors that have them (checked at run time). Returns the frames done.
template <uint32_t kOut>
__attribute__((target("avx2,fma"))) uint32_t MixResampledMonoAvx2(const float* source, uint64_t position,
                                                                   uint64_t step, uint32_t frameCount,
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
  __m256i fractions = _mm256_setr_epi32(
      static_cast<int>(position), static_cast<int>(position + step), static_cast<int>(position + 2 * step),
      static_cast<int>(position + 3 * step), static_cast<int>(position + 4 * step),
      static_cast<int>(position + 5 * step), static_cast<int>(position + 6 * step),
      static_cast<int>(position + 7 * step));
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
    float* m = mix + kOut * i;
    if constexpr (kOut == 1) {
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
#endif

template <uint32_t kOut>
void MixResampledMono(const float* source, uint64_t position, uint64_t step, uint32_t frameCount, LinearGains g,
                      float* mix) {
  // The forms are ordered, so the comparisons below take the best this
  // kernel has (AVX2, SSE2, plain) at or below the allowed one.
  [[maybe_unused]] const cpu::VectorForm form = cpu::AllowedVectorForm();
  uint32_t i = 0;
#if defined(TAVRIK_HAS_AVX2_KERNEL)
  if (form >= cpu::VectorForm::Avx2 && frameCount >= 8) {
    i = MixResampledMonoAvx2<kOut>(source, position, step, frameCount, g, mix);
    position += step * i;
    g.left += g.leftStep * static_cast<float>(i);
    g.right += g.rightStep * static_cast<float>(i);
    mix += kOut * i;
    frameCount -= i;
    i = 0;
  }
#endif
#if defined(__SSE2__)
  // Four output frames at a time: load the 4 taps of each, transpose so each
  // register holds one tap of the 4 frames, interpolate, apply the gains and
  // add into the interleaved mix.
  const __m128 ordinals = _mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f);
  __m128 gainLeft = _mm_add_ps(_mm_set1_ps(g.left), _mm_mul_ps(_mm_set1_ps(g.leftStep), ordinals));
  __m128 gainRight = _mm_add_ps(_mm_set1_ps(g.right), _mm_mul_ps(_mm_set1_ps(g.rightStep), ordinals));
  const __m128 gainLeftStep = _mm_set1_ps(4.0f * g.leftStep);
  const __m128 gainRightStep = _mm_set1_ps(4.0f * g.rightStep);
  // The low 32 bits of the 4 positions, the fractions: they advance by the
  // low bits of 4 steps, wrapping exactly as the full positions carry.
  __m128i fractions = _mm_setr_epi32(static_cast<int>(position), static_cast<int>(position + step),
                                     static_cast<int>(position + 2 * step), static_cast<int>(position + 3 * step));
  const __m128i fractionStep = _mm_set1_epi32(static_cast<int>(4 * step));
  const bool sse2 = form >= cpu::VectorForm::Sse2;
  for (; sse2 && i + 4 <= frameCount; i += 4) {
    const uint64_t p0 = position;
    const uint64_t p1 = p0 + step;
    const uint64_t p2 = p1 + step;
    const uint64_t p3 = p2 + step;
    position = p3 + step;
    __m128 xm1 = _mm_loadu_ps(source + (p0 >> kPositionFractionBits));
    __m128 x0 = _mm_loadu_ps(source + (p1 >> kPositionFractionBits));
    __m128 x1 = _mm_loadu_ps(source + (p2 >> kPositionFractionBits));
    __m128 x2 = _mm_loadu_ps(source + (p3 >> kPositionFractionBits));
    _MM_TRANSPOSE4_PS(xm1, x0, x1, x2);
    const __m128 y = CatmullRom4(xm1, x0, x1, x2, fractions);
    fractions = _mm_add_epi32(fractions, fractionStep);
    const __m128 left = _mm_mul_ps(y, gainLeft);
    gainLeft = _mm_add_ps(gainLeft, gainLeftStep);
    float* m = mix + kOut * i;
    if constexpr (kOut == 1) {
      _mm_storeu_ps(m, _mm_add_ps(_mm_loadu_ps(m), left));
      continue;
    }
    const __m128 right = _mm_mul_ps(y, gainRight);
    _mm_storeu_ps(m, _mm_add_ps(_mm_loadu_ps(m), _mm_unpacklo_ps(left, right)));
    _mm_storeu_ps(m + 4, _mm_add_ps(_mm_loadu_ps(m + 4), _mm_unpackhi_ps(left, right)));
    gainRight = _mm_add_ps(gainRight, gainRightStep);
  }
#endif
  MixResampledMonoScalar<kOut>(source, position, step, frameCount - i, g, i, mix + kOut * i);
}

void MixResampledStereo(const float* source, uint64_t position, uint64_t step, uint32_t frameCount, LinearGains g,
                        float* mix) {
  for (uint32_t i = 0; i < frameCount; ++i) {
    const float* p = source + 2 * (position >> kPositionFractionBits);
    const float t = PositionFraction(position);
    const float k = static_cast<float>(i + 1);
    mix[2 * i] += CatmullRom(p[0], p[2], p[4], p[6], t) * (g.left + g.leftStep * k);
    mix[2 * i + 1] += CatmullRom(p[1], p[3], p[5], p[7], t) * (g.right + g.rightStep * k);
    position += step;
  }
}

}  // namespace

void MixResampled(const float* source, uint32_t channels, uint32_t startFraction, uint64_t stepFixed,
                  uint32_t frameCount, GainRamp* ramp, float* mix, uint32_t mixChannels) {
  ForEachGainRun(ramp, frameCount, [&](uint32_t first, uint32_t count, LinearGains gains) {
    const uint64_t position = startFraction + stepFixed * first;
    if (mixChannels == 1)
      MixResampledMono<1>(source, position, stepFixed, count, gains, mix + first);
    else if (channels == 1)
      MixResampledMono<2>(source, position, stepFixed, count, gains, mix + 2 * first);
    else
      MixResampledStereo(source, position, stepFixed, count, gains, mix + 2 * first);
  });
}

namespace {

// Samples as the direct kernels read them: floats, or signed 16-bit (whose
// scale to -1..1 is folded into the gains).
inline float SampleValue(float s) { return s; }
inline float SampleValue(int16_t s) { return static_cast<float>(s); }
inline float SampleScale(const float*) { return 1.0f; }
inline float SampleScale(const int16_t*) { return kScale16; }
#if defined(__SSE2__)
inline __m128 LoadFour(const float* s) { return _mm_loadu_ps(s); }
inline __m128 LoadFour(const int16_t* s) {
  const __m128i words = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
  return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16));  // sign-extended
}
#endif

// kOut as for the resampler: 2 into the stereo mix, 1 (mono signals only)
// into a mono sum with the left gains, the products the left side gets.
template <uint32_t kOut, typename Sample>
void MixDirectSamples(const Sample* signal, uint32_t channels, uint32_t frameCount, GainRamp* ramp, float* mix) {
  const float scale = SampleScale(signal);
  [[maybe_unused]] const bool sse2 = cpu::AllowedVectorForm() >= cpu::VectorForm::Sse2;
  ForEachGainRun(ramp, frameCount, [&](uint32_t first, uint32_t count, LinearGains g) {
    g.left *= scale;
    g.leftStep *= scale;
    g.right *= scale;
    g.rightStep *= scale;
    float* m = mix + kOut * first;
    uint32_t k = 0;
    if (channels == 1) {
      const Sample* s = signal + first;
#if defined(__SSE2__)
      const __m128 ordinals = _mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f);
      __m128 gainLeft = _mm_add_ps(_mm_set1_ps(g.left), _mm_mul_ps(_mm_set1_ps(g.leftStep), ordinals));
      __m128 gainRight = _mm_add_ps(_mm_set1_ps(g.right), _mm_mul_ps(_mm_set1_ps(g.rightStep), ordinals));
      const __m128 gainLeftStep = _mm_set1_ps(4.0f * g.leftStep);
      const __m128 gainRightStep = _mm_set1_ps(4.0f * g.rightStep);
      for (; sse2 && k + 4 <= count; k += 4) {
        const __m128 x = LoadFour(s + k);
        const __m128 left = _mm_mul_ps(x, gainLeft);
        gainLeft = _mm_add_ps(gainLeft, gainLeftStep);
        if constexpr (kOut == 1) {
          _mm_storeu_ps(m + k, _mm_add_ps(_mm_loadu_ps(m + k), left));
          continue;
        }
        const __m128 right = _mm_mul_ps(x, gainRight);
        _mm_storeu_ps(m + 2 * k, _mm_add_ps(_mm_loadu_ps(m + 2 * k), _mm_unpacklo_ps(left, right)));
        _mm_storeu_ps(m + 2 * k + 4, _mm_add_ps(_mm_loadu_ps(m + 2 * k + 4), _mm_unpackhi_ps(left, right)));
        gainRight = _mm_add_ps(gainRight, gainRightStep);
      }
#endif
      for (; k < count; ++k) {
        const float ordinal = static_cast<float>(k + 1);
        m[kOut * k] += SampleValue(s[k]) * (g.left + g.leftStep * ordinal);
        if constexpr (kOut == 2) m[2 * k + 1] += SampleValue(s[k]) * (g.right + g.rightStep * ordinal);
      }
    } else if constexpr (kOut == 2) {
      const Sample* s = signal + 2 * first;
#if defined(__SSE2__)
      // Two interleaved frames per register: gains (left, right) of frame
      // k+1 and k+2.
      __m128 gains = _mm_add_ps(_mm_setr_ps(g.left, g.right, g.left, g.right),
                                _mm_mul_ps(_mm_setr_ps(g.leftStep, g.rightStep, g.leftStep, g.rightStep),
                                           _mm_setr_ps(1.0f, 1.0f, 2.0f, 2.0f)));
      const __m128 gainStep = _mm_setr_ps(2.0f * g.leftStep, 2.0f * g.rightStep, 2.0f * g.leftStep, 2.0f * g.rightStep);
      for (; sse2 && k + 2 <= count; k += 2) {
        _mm_storeu_ps(m + 2 * k, _mm_add_ps(_mm_loadu_ps(m + 2 * k), _mm_mul_ps(LoadFour(s + 2 * k), gains)));
        gains = _mm_add_ps(gains, gainStep);
      }
#endif
      for (; k < count; ++k) {
        const float ordinal = static_cast<float>(k + 1);
        m[2 * k] += SampleValue(s[2 * k]) * (g.left + g.leftStep * ordinal);
        m[2 * k + 1] += SampleValue(s[2 * k + 1]) * (g.right + g.rightStep * ordinal);
      }
    }
  });
}

template <typename Sample>
void MixDirectInto(const Sample* signal, uint32_t channels, uint32_t frameCount, GainRamp* ramp, float* mix,
                   uint32_t mixChannels) {
  if (mixChannels == 1) {
    MixDirectSamples<1>(signal, channels, frameCount, ramp, mix);
  } else {
    MixDirectSamples<2>(signal, channels, frameCount, ramp, mix);
  }
}

}  // namespace

void MixDirect(const float* signal, uint32_t channels, uint32_t frameCount, GainRamp* ramp, float* mix,
               uint32_t mixChannels) {
  MixDirectInto(signal, channels, frameCount, ramp, mix, mixChannels);
}

void MixDirectPcm16(const int16_t* samples, uint32_t channels, uint32_t frameCount, GainRamp* ramp, float* mix,
                    uint32_t mixChannels) {
  MixDirectInto(samples, channels, frameCount, ramp, mix, mixChannels);
}

}  // namespace tavrik::platform
