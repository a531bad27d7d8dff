#include "mpeg/synthesis.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrik::mpeg {
namespace {

// The synthesis window D[i] of ISO/IEC 11172-3 Table B.3 is a multiple of
// 2^-16 throughout. Held here is the symmetric prototype in those units for
// i = 0..256; D[i] = s(i) x kPrototype[min(i, 512 - i)] / 65536 with the sign
// s(i) = -1 in the odd blocks of 64 (i / 64 odd).
constexpr int32_t kPrototype[257] = {
    0, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -3, -3, -4, -4, -5,
    -5, -6, -7, -7, -8, -9, -10, -11, -13, -14, -16, -17, -19, -21, -24, -26,
    -29, -31, -35, -38, -41, -45, -49, -53, -58, -63, -68, -73, -79, -85, -91, -97,
    -104, -111, -117, -125, -132, -139, -147, -154, -161, -169, -176, -183, -190, -196, -202, -208,
    -213, -218, -222, -225, -227, -228, -228, -227, -224, -221, -215, -208, -200, -189, -177, -163,
    -146, -127, -106, -83, -57, -29, 2, 36, 72, 111, 153, 197, 244, 294, 347, 401,
    459, 519, 581, 645, 711, 779, 848, 919, 991, 1064, 1137, 1210, 1283, 1356, 1428, 1498,
    1567, 1634, 1698, 1759, 1817, 1870, 1919, 1962, 2001, 2032, 2057, 2075, 2085, 2087, 2080, 2063,
    2037, 2000, 1952, 1893, 1822, 1739, 1644, 1535, 1414, 1280, 1131, 970, 794, 605, 402, 185,
    -45, -288, -545, -814, -1095, -1388, -1692, -2006, -2330, -2663, -3004, -3351, -3705, -4063, -4425, -4788,
    -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597, -7910, -8209, -8491, -8755, -8998, -9219, -9416, -9585,
    -9727, -9838, -9916, -9959, -9966, -9935, -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092, -7640, -7134,
    -6574, -5959, -5288, -4561, -3776, -2935, -2037, -1082, -70, 998, 2122, 3300, 4533, 5818, 7154, 8540,
    9975, 11455, 12980, 14548, 16155, 17799, 19478, 21189, 22929, 24694, 26482, 28289, 30112, 31947, 33791, 35640,
    37489, 39336, 41176, 43006, 44821, 46617, 48390, 50137, 51853, 53534, 55178, 56778, 58333, 59838, 61289, 62684,
    64019, 65290, 66494, 67629, 68692, 69679, 70590, 71420, 72169, 72835, 73415, 73908, 74313, 74630, 74856, 74992,
    75038,};

struct SynthesisTables {
  // D in the standard's order, times 32768 / 32768: the subband samples carry
  // the 16-bit scale already, so D is used as the standard states it.
  alignas(16) float window[512];
  // Fast DCT factors 0.5 / cos(d x pi / (4 x n)) for n = 16, 8, 4, 2, 1 and
  // d = 1, 3, ..., 2n - 1, at offsets 0, 16, 24, 28, 30.
  float dctFactors[31];

  SynthesisTables() {
    for (int i = 0; i < 512; ++i) {
      const int32_t prototype = kPrototype[i <= 256 ? i : 512 - i];
      const int32_t sign = ((i / 64) & 1) ? -1 : 1;
      window[i] = static_cast<float>(sign * prototype) / 65536.0f;
    }
    const double pi = 4.0 * std::atan(1.0);
    int offset = 0;
    for (int n = 16; n >= 1; n /= 2) {
      for (int k = 0; k < n; ++k) {
        dctFactors[offset + k] = static_cast<float>(0.5 / std::cos((2 * k + 1) * pi / (4.0 * n)));
      }
      offset += n;
    }
  }
};

const SynthesisTables& Tables() {
  static const SynthesisTables tables;
  return tables;
}

constexpr int DctFactorOffset(int size) {
  return size == 32 ? 0 : size == 16 ? 16 : size == 8 ? 24 : size == 4 ? 28 : 30;
}

// DCT-II of `size` points, X[m] = sum over k of x[k] cos((2k + 1) m pi / (2 size)),
// by Lee's recursive split into the sum and the scaled difference halves.
template <int size>
inline void FastDct(const float* in, float* out, const float* factors) {
  if constexpr (size == 1) {
    out[0] = in[0];
  } else {
    constexpr int half = size / 2;
    const float* scale = factors + DctFactorOffset(size);
    float sum[half], difference[half], evenOut[half], oddOut[half];
    for (int k = 0; k < half; ++k) {
      sum[k] = in[k] + in[size - 1 - k];
      difference[k] = (in[k] - in[size - 1 - k]) * scale[k];
    }
    FastDct<half>(sum, evenOut, factors);
    FastDct<half>(difference, oddOut, factors);
    for (int m = 0; m < half - 1; ++m) {
      out[2 * m] = evenOut[m];
      out[2 * m + 1] = oddOut[m] + oddOut[m + 1];
    }
    out[size - 2] = evenOut[half - 1];
    out[size - 1] = oddOut[half - 1];
  }
}

}  // namespace

Synthesis::Synthesis() { Reset(); }

void Synthesis::Reset() {
  std::memset(v_, 0, sizeof v_);
  position_[0] = position_[1] = 0;
}

void Synthesis::SetChannelCount(uint32_t channelCount) { channelCount_ = channelCount == 1 ? 1 : 2; }

uint32_t Synthesis::Position(uint32_t channelIndex) const { return position_[channelIndex & 1]; }

float Synthesis::WindowCoefficient(uint32_t index) { return Tables().window[index & 511]; }

int16_t Synthesis::ToSample(float windowSum) {
  // Clamp first, so the truncating conversion is always defined; the
  // comparisons are written so that NaN lands on the lower bound.
  float clamped = windowSum > -32768.0f ? windowSum : -32768.0f;
  clamped = clamped < 32767.0f ? clamped : 32767.0f;
  return static_cast<int16_t>(static_cast<int32_t>(clamped));
}

void Synthesis::SynthesizeLayer12(uint32_t timeSlotCount, const float* subbandSamples, int16_t* pcm) {
  const uint32_t channels = channelCount_;
  for (uint32_t slot = 0; slot < timeSlotCount; ++slot) {
    const float* slotSamples = subbandSamples + slot * kSubbandCount * channels;
    int16_t* slotPcm = pcm + slot * kSubbandCount * channels;
    for (uint32_t channel = 0; channel < channels; ++channel) {
      SynthesizeSlot(channel, slotSamples + channel, channels, slotPcm + channel, channels);
    }
  }
}

void Synthesis::SynthesizeLayer3(const float* hybridOutput, uint32_t channelIndex, int16_t* pcm) {
  const uint32_t channels = channelCount_;
  const uint32_t channel = channels == 1 ? 0 : (channelIndex & 1);
  for (uint32_t slot = 0; slot < kLayer3TimeSlots; ++slot) {
    SynthesizeSlot(channel, hybridOutput + slot * kSubbandCount, 1,
                   pcm + slot * kSubbandCount * channels + channel, channels);
  }
}

void Synthesis::SynthesizeSlot(uint32_t channel, const float* subbands, uint32_t inputStride,
                               int16_t* pcm, uint32_t outputStride) {
  const SynthesisTables& tables = Tables();
  float s[32], x[32];
  for (uint32_t k = 0; k < 32; ++k) s[k] = subbands[k * inputStride];
  FastDct<32>(s, x, tables.dctFactors);

  // The standard's 64-value V from the 32 DCT outputs, by symmetry.
  const uint32_t newest = position_[channel] / 32;
  float* v = v_[channel][newest];
  for (int i = 0; i < 16; ++i) v[i] = x[i + 16];
  v[16] = 0.0f;
  for (int i = 17; i < 48; ++i) v[i] = -x[48 - i];
  for (int i = 48; i < 64; ++i) v[i] = -x[i - 48];

  // Rows of the standard's U: slot 2i contributes its first half, slot 2i + 1
  // its second half, each weighted by the matching 32 window values.
  const float* rows[16];
  for (uint32_t i = 0; i < 8; ++i) {
    rows[2 * i] = v_[channel][(newest + 2 * i) & 15];
    rows[2 * i + 1] = v_[channel][(newest + 2 * i + 1) & 15] + 32;
  }
  WindowSlot(rows, tables.window, pcm, outputStride);
  position_[channel] = (position_[channel] + kHistorySize - 32) % kHistorySize;
}

// Both windowing loops add the 16 products of each output in the same order
// without fused multiply-adds, so they give identical samples.
void Synthesis::WindowSlotPlain(const float* const rows[16], const float* window, int16_t* pcm,
                                uint32_t outputStride) {
  for (uint32_t j = 0; j < 32; ++j) {
    float sum = 0.0f;
    for (uint32_t r = 0; r < 16; ++r) sum += rows[r][j] * window[32 * r + j];
    pcm[j * outputStride] = ToSample(sum);
  }
}

void Synthesis::WindowSlot(const float* const rows[16], const float* window, int16_t* pcm,
                           uint32_t outputStride) {
#if defined(__SSE2__)
  const __m128 lower = _mm_set1_ps(-32768.0f);
  const __m128 upper = _mm_set1_ps(32767.0f);
  for (uint32_t j = 0; j < 32; j += 4) {
    __m128 sum = _mm_setzero_ps();
    for (uint32_t r = 0; r < 16; ++r) {
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(rows[r] + j), _mm_load_ps(window + 32 * r + j)));
    }
    // maxps returns its second operand when the first is NaN, as ToSample does.
    sum = _mm_min_ps(_mm_max_ps(sum, lower), upper);
    alignas(16) int32_t samples[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(samples), _mm_cvttps_epi32(sum));
    for (uint32_t k = 0; k < 4; ++k) pcm[(j + k) * outputStride] = static_cast<int16_t>(samples[k]);
  }
#else
  WindowSlotPlain(rows, window, pcm, outputStride);
#endif
}

}  // namespace tavrik::mpeg
