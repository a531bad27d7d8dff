// The plain form of every vector kernel: the reference the other forms are
// tested against, and what they run for the frames their loops leave.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/catmull_rom.h"
#include "dsp/compact_bins.h"
#include "dsp/fft.h"
#include "dsp/fft_butterflies.h"
#include "dsp/kernel_forms.h"

namespace tavrik::platform::plain_form {
namespace {

// Lets one mix loop read float or 16-bit samples. A 16-bit sample is converted without scaling, so
// 1000 stays 1000.0f and the gains must carry any normalisation.
inline float SampleValue(float s) { return s; }
inline float SampleValue(int16_t s) { return static_cast<float>(s); }

// Frames from firstFrame to frameCount; frame k gets the gains of ordinal
// k + 1. The mix's channel count is a constant of each loop, so none of them
// branches on it.
template <uint32_t kMixChannels, typename Sample>
void MixDirectFrames(const Sample* s, uint32_t channels, uint32_t firstFrame, uint32_t frameCount, LinearGains g,
                     float* m) {
  // A one-channel source feeds each mix channel from the same sample, each channel with its own
  // gain ramp.
  if (channels == 1) {
    for (uint32_t k = firstFrame; k < frameCount; ++k) {
      // Gains come from the frame's ordinal rather than a running sum, so a call starting at
      // firstFrame gives the same gains as one run from 0. For example, left 0.5 and leftStep 0.01
      // give frame 0 a gain of 0.51 and frame 9 one of 0.6.
      const float ordinal = static_cast<float>(k + 1);
      m[kMixChannels * k] += SampleValue(s[k]) * (g.left + g.leftStep * ordinal);
      if constexpr (kMixChannels == 2) m[2 * k + 1] += SampleValue(s[k]) * (g.right + g.rightStep * ordinal);
    }
  } else if constexpr (kMixChannels == 2) {
    // Reads the source as interleaved left/right pairs, each scaled by its own ramp into the
    // matching mix channel.
    for (uint32_t k = firstFrame; k < frameCount; ++k) {
      const float ordinal = static_cast<float>(k + 1);
      m[2 * k] += SampleValue(s[2 * k]) * (g.left + g.leftStep * ordinal);
      m[2 * k + 1] += SampleValue(s[2 * k + 1]) * (g.right + g.rightStep * ordinal);
    }
  }
}

template <typename Sample>
void MixDirectFrames(const Sample* s, uint32_t channels, uint32_t firstFrame, uint32_t frameCount, LinearGains g,
                     uint32_t mixChannels, float* m) {
  // Any mixChannels other than 1 takes the two-channel loop.
  if (mixChannels == 1)
    MixDirectFrames<1>(s, channels, firstFrame, frameCount, g, m);
  else
    MixDirectFrames<2>(s, channels, firstFrame, frameCount, g, m);
}

template <uint32_t kMixChannels>
void MixResampledMonoFrames(const float* source, uint64_t position, uint64_t step, uint32_t firstFrame,
                            uint32_t frameCount, LinearGains g, float* mix) {
  // position is that of frame firstFrame, not of frame 0, while the gain ordinals still count from
  // 0. The SSE2 form relies on this when it hands over, say, frame 8 with position already moved 8
  // steps on.
  for (uint32_t i = firstFrame; i < frameCount; ++i) {
    // position is fixed point: the bits above kPositionFractionBits pick source index n, and the
    // taps read are source[n] to source[n+3]. The source must therefore reach 3 samples past the
    // last integer part.
    const float* p = source + (position >> kPositionFractionBits);
    const float y = CatmullRom(p[0], p[1], p[2], p[3], PositionFraction(position));
    const float k = static_cast<float>(i + 1);
    mix[kMixChannels * i] += y * (g.left + g.leftStep * k);
    if constexpr (kMixChannels == 2) mix[2 * i + 1] += y * (g.right + g.rightStep * k);
    // A step of 1 << kPositionFractionBits walks the source one sample per frame; smaller steps
    // read it more slowly.
    position += step;
  }
}

}  // namespace

// Scales by master and by 2^15 and clamps to [-32768, 32767] before lrint, which rounds in the
// current mode. So 0.5 becomes 16384, 1.0 clamps to 32767 and -1.0 gives -32768.
void ToPcm16(const float* mix, uint32_t sampleCount, float master, uint8_t* out) {
  for (uint32_t i = 0; i < sampleCount; ++i) {
    const float value = mix[i] * master;
    const int16_t sample = static_cast<int16_t>(std::lrint(std::clamp(value * 32768.0f, -32768.0f, 32767.0f)));
    // Copies the two bytes in native order through memcpy, so out needs no 2-byte alignment.
    std::memcpy(out + 2 * i, &sample, 2);
  }
}

// Adds into stereo rather than overwriting it. stereo holds 2·frameCount floats, with left at even
// and right at odd indices.
void AddEars(const float* left, const float* right, uint32_t frameCount, float* stereo) {
  for (uint32_t i = 0; i < frameCount; ++i) {
    stereo[2 * i] += left[i];
    stereo[2 * i + 1] += right[i];
  }
}

// Uses the same fixed-point stepping and taps as the mixing loop, but out[i] is overwritten and no
// gain is applied.
void ResampleMono(const float* source, uint64_t position, uint64_t step, uint32_t frameCount, float* out) {
  for (uint32_t i = 0; i < frameCount; ++i) {
    const float* p = source + (position >> kPositionFractionBits);
    out[i] = CatmullRom(p[0], p[1], p[2], p[3], PositionFraction(position));
    position += step;
  }
}

void MixResampledMonoFrom(const float* source, uint64_t position, uint64_t step, uint32_t firstFrame,
                          uint32_t frameCount, LinearGains g, uint32_t mixChannels, float* mix) {
  if (mixChannels == 1)
    MixResampledMonoFrames<1>(source, position, step, firstFrame, frameCount, g, mix);
  else
    MixResampledMonoFrames<2>(source, position, step, firstFrame, frameCount, g, mix);
}

void MixResampledMono(const float* source, uint64_t position, uint64_t step, uint32_t frameCount, LinearGains g,
                      uint32_t mixChannels, float* mix) {
  MixResampledMonoFrom(source, position, step, 0, frameCount, g, mixChannels, mix);
}

void MixDirectFrom(const float* signal, uint32_t channels, uint32_t firstFrame, uint32_t frameCount, LinearGains g,
                   uint32_t mixChannels, float* mix) {
  MixDirectFrames(signal, channels, firstFrame, frameCount, g, mixChannels, mix);
}

void MixDirectPcm16From(const int16_t* signal, uint32_t channels, uint32_t firstFrame, uint32_t frameCount,
                        LinearGains g, uint32_t mixChannels, float* mix) {
  MixDirectFrames(signal, channels, firstFrame, frameCount, g, mixChannels, mix);
}

void MixDirect(const float* signal, uint32_t channels, uint32_t frameCount, LinearGains g, uint32_t mixChannels,
               float* mix) {
  MixDirectFrames(signal, channels, 0, frameCount, g, mixChannels, mix);
}

void MixDirectPcm16(const int16_t* signal, uint32_t channels, uint32_t frameCount, LinearGains g, uint32_t mixChannels,
                    float* mix) {
  MixDirectFrames(signal, channels, 0, frameCount, g, mixChannels, mix);
}

// The eight partial sums are folded as lanes l and l+4, then pairwise, which follows the order of
// the SSE2 form's low and high accumulators; the tail is then added one element at a time. With
// count 10, elements 0 to 7 go to the partials and elements 8 and 9 are added to the folded sum.
float DotProduct(const float* a, const float* b, uint32_t count) {
  float partial[8] = {};
  uint32_t j = 0;
  for (; j + 8 <= count; j += 8) {
    for (uint32_t lane = 0; lane < 8; ++lane) partial[lane] += a[j + lane] * b[j + lane];
  }
  float lanes[4];
  for (uint32_t lane = 0; lane < 4; ++lane) lanes[lane] = partial[lane] + partial[lane + 4];
  float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  for (; j < count; ++j) sum += a[j] * b[j];
  return sum;
}

// Taps are stored reversed, so out[i] = Σ reversedTaps[k]·input[i+k] is a convolution whose newest
// sample is input[i + tapCount - 1]. input must hold frameCount + tapCount - 1 samples, the first
// tapCount - 1 being history.
void HrtfFir(const float* input, const float* reversedTaps, uint32_t tapCount, uint32_t frameCount, float* out) {
  for (uint32_t i = 0; i < frameCount; ++i) {
    float sum = 0.0f;
    for (uint32_t k = 0; k < tapCount; ++k) sum += reversedTaps[k] * input[i + k];
    out[i] = sum;
  }
}

void HrtfFirPair(const float* input, const float* reversedLeft, const float* reversedRight, uint32_t tapCount,
                 uint32_t frameCount, float* outLeft, float* outRight) {
  // Reads the input once per ear; the results equal two separate HrtfFir calls.
  HrtfFir(input, reversedLeft, tapCount, frameCount, outLeft);
  HrtfFir(input, reversedRight, tapCount, frameCount, outRight);
}

// Accumulates into sumRe and sumIm without clearing them. Each bin from first on gains, for every
// pair p, the complex product (ar·br - ai·bi) + i(ar·bi + ai·br).
void SpectraMultiplyAddFrom(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                            const float* const* bIm, uint32_t pairCount, uint32_t first, uint32_t binCount,
                            float* sumRe, float* sumIm) {
  for (uint32_t p = 0; p < pairCount; ++p) {
    for (uint32_t k = first; k < binCount; ++k) {
      sumRe[k] += aRe[p][k] * bRe[p][k] - aIm[p][k] * bIm[p][k];
      sumIm[k] += aRe[p][k] * bIm[p][k] + aIm[p][k] * bRe[p][k];
    }
  }
}

void SpectraMultiplyAdd(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                        const float* const* bIm, uint32_t pairCount, uint32_t binCount, float* sumRe, float* sumIm) {
  SpectraMultiplyAddFrom(aRe, aIm, bRe, bIm, pairCount, 0, binCount, sumRe, sumIm);
}

void TwoBlockMultiplyFrom(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                          const float* const* bIm, uint32_t partitionCount, uint32_t first, uint32_t binCount,
                          float* newerRe, float* newerIm, float* olderRe, float* olderIm) {
  // Each bin's sums start at zero and overwrite the outputs. newer pairs a[p] with b[p] and older
  // pairs a[p + 1] with b[p], so a needs partitionCount + 1 entries. With 2 partitions, newer =
  // a0·b0 + a1·b1 and older = a1·b0 + a2·b1.
  for (uint32_t k = first; k < binCount; ++k) {
    float nr = 0.0f, ni = 0.0f, orr = 0.0f, oi = 0.0f;
    for (uint32_t p = 0; p < partitionCount; ++p) {
      nr += aRe[p][k] * bRe[p][k] - aIm[p][k] * bIm[p][k];
      ni += aRe[p][k] * bIm[p][k] + aIm[p][k] * bRe[p][k];
      orr += aRe[p + 1][k] * bRe[p][k] - aIm[p + 1][k] * bIm[p][k];
      oi += aRe[p + 1][k] * bIm[p][k] + aIm[p + 1][k] * bRe[p][k];
    }
    newerRe[k] = nr;
    newerIm[k] = ni;
    olderRe[k] = orr;
    olderIm[k] = oi;
  }
}
void TwoBlockMultiply(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                      const float* const* bIm, uint32_t partitionCount, uint32_t binCount, float* newerRe,
                      float* newerIm, float* olderRe, float* olderIm) {
  TwoBlockMultiplyFrom(aRe, aIm, bRe, bIm, partitionCount, 0, binCount, newerRe, newerIm, olderRe, olderIm);
}

// Each output is the weighted sum of the four half-precision inputs at the same index, each
// converted to float before weighting.
void BlendHalves(const uint16_t* const parts[4], const float weights[4], size_t count, float* out) {
  for (size_t k = 0; k < count; ++k) {
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) sum += weights[i] * FloatFromHalf(parts[i][k]);
    out[k] = sum;
  }
}

namespace {

// The radix-2 stages, widest first for Forward, narrowest first for Inverse.
void WideStagesForward(const Fft& fft, float* re, float* im) {
  const uint32_t size = fft.Size();
  // Decimation in frequency: each butterfly keeps a + b in the first half and puts (a - b)·w in
  // the second. The loop stops after span 16, leaving contiguous groups of 8 for Forward8, and
  // does nothing when size is below 16.
  for (uint32_t span = size; span >= 16; span >>= 1) {
    const uint32_t half = span / 2;
    const float* __restrict wr = fft.TwiddleRe(span);
    const float* __restrict wi = fft.TwiddleIm(span);
    for (uint32_t start = 0; start < size; start += span) {
      // The restrict pointers cover the disjoint ranges [start, start + half) and [start + half,
      // start + span) of the same arrays.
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
  // Undoes the forward stages in reverse order: b is multiplied by the conjugate twiddle, and then
  // a plus and minus that product are formed. Neither stage loop divides by 2.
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

}  // namespace

// Eight groups of eight at a time: group g's bin slot p goes to
// [64·batch + 8·p + g].
void FftForward(const Fft& fft, float* re, float* im) {
  WideStagesForward(fft, re, im);
  float r[64], i[64];
  // The fft's size must be a multiple of 64. The whole batch is gathered in r and i before any
  // write-back, because each group's outputs land where other groups' inputs still lie.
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

// Separates two real signals that were packed as the real and imaginary parts of one input. m is
// the partner of p in the fft's stored output order, so the outputs keep that order too. The
// outputs must not alias re or im, because bin m is read after its outputs are written whenever m
// < p.
void FftSplitTwoReal(const Fft& fft, const float* re, const float* im, float* aRe, float* aIm, float* bRe, float* bIm) {
  for (uint32_t p = 0; p < fft.Size(); ++p) {
    const uint32_t m = fft.MirrorIndex(p);
    // a = (Z[k] + conj(Z[N - k])) / 2, b = (Z[k] - conj(Z[N - k])) / 2i.
    aRe[p] = 0.5f * (re[p] + re[m]);
    aIm[p] = 0.5f * (im[p] - im[m]);
    bRe[p] = 0.5f * (im[p] + im[m]);
    bIm[p] = 0.5f * (re[m] - re[p]);
  }
}

void FftInverse(const Fft& fft, float* re, float* im) {
  float r[64], i[64];
  // Gathers group g from the stride-8 slots 8·p + g and writes it back contiguously at 8·g + p,
  // the exact reverse of FftForward's scatter. Only then do the wide stages run, narrowest first.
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

}  // namespace tavrik::platform::plain_form
