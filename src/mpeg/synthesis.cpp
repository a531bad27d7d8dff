#include "mpeg/synthesis.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "platform/cpu/vector_forms.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVRIK_X86 1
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

// Where each output of the fast DCT ends up after its butterfly stages, and
// the additions X[2m + 1] = B[m] + B[m + 1] of every level, smallest blocks
// first. Lee's split of a block leaves the DCT of the sums (the even outputs)
// in its first half and the DCT of the scaled differences, whose neighbours
// add up to the odd outputs, in its second.
struct DctPlan {
  uint8_t storageOf[32] = {};
  uint8_t addTarget[49] = {};
  uint8_t addSource[49] = {};
  uint32_t addCount = 0;
};

constexpr void PlanBlock(DctPlan& plan, uint32_t size, uint32_t offset, uint8_t* blockStorage) {
  if (size == 1) {
    blockStorage[0] = static_cast<uint8_t>(offset);
    return;
  }
  const uint32_t half = size / 2;
  uint8_t even[16] = {}, odd[16] = {};
  PlanBlock(plan, half, offset, even);
  PlanBlock(plan, half, offset + half, odd);
  for (uint32_t m = 0; m + 1 < half; ++m) {
    plan.addTarget[plan.addCount] = odd[m];
    plan.addSource[plan.addCount] = odd[m + 1];
    ++plan.addCount;
  }
  for (uint32_t m = 0; m < half; ++m) {
    blockStorage[2 * m] = even[m];
    blockStorage[2 * m + 1] = odd[m];
  }
}

constexpr DctPlan MakeDctPlan() {
  DctPlan plan;
  PlanBlock(plan, 32, 0, plan.storageOf);
  return plan;
}

inline constexpr DctPlan kDctPlan = MakeDctPlan();
static_assert(kDctPlan.addCount == 49);

struct SynthesisTables {
  // D in the standard's order, times 32768 / 32768: the subband samples carry
  // the 16-bit scale already, so D is used as the standard states it.
  alignas(32) float window[512];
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

// One butterfly stage of Lee's algorithm on every block of `size` values:
// sums into the first half, differences scaled by the stage's factors into
// the second. Stages read and write whole arrays, which vectorises.
template <int size>
inline void DctStage(const float* in, float* out, const float* scale) {
  constexpr int half = size / 2;
  for (int block = 0; block < 32; block += size) {
    for (int k = 0; k < half; ++k) {
      const float low = in[block + k];
      const float high = in[block + size - 1 - k];
      out[block + k] = low + high;
      out[block + half + k] = (low - high) * scale[k];
    }
  }
}

// The odd-output additions, unrolled with constant indices.
template <size_t... I>
inline void Recombine(float* storage, std::index_sequence<I...>) {
  ((storage[kDctPlan.addTarget[I]] += storage[kDctPlan.addSource[I]]), ...);
}

#if TAVRIK_X86
inline __m128 Reverse(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

// The stages of blocks of 32, 16 and 8: four butterflies per step.
template <int size>
inline void DctStageSse2(const float* in, float* out, const float* scale) {
  constexpr int half = size / 2;
  for (int block = 0; block < 32; block += size) {
    for (int k = 0; k < half; k += 4) {
      const __m128 low = _mm_loadu_ps(in + block + k);
      const __m128 high = Reverse(_mm_loadu_ps(in + block + size - 4 - k));
      _mm_storeu_ps(out + block + k, _mm_add_ps(low, high));
      _mm_storeu_ps(out + block + half + k, _mm_mul_ps(_mm_sub_ps(low, high), _mm_loadu_ps(scale + k)));
    }
  }
}

// Blocks of 4: one block per step.
inline void DctStage4Sse2(const float* in, float* out, const float* scale) {
  const __m128 factors = _mm_setr_ps(scale[0], scale[1], scale[0], scale[1]);
  for (int block = 0; block < 32; block += 4) {
    const __m128 values = _mm_loadu_ps(in + block);
    const __m128 mirrored = Reverse(values);
    const __m128 sums = _mm_add_ps(values, mirrored);
    const __m128 differences = _mm_mul_ps(_mm_sub_ps(values, mirrored), factors);
    _mm_storeu_ps(out + block, _mm_shuffle_ps(sums, differences, _MM_SHUFFLE(1, 0, 1, 0)));
  }
}

// Blocks of 2: two blocks per step.
inline void DctStage2Sse2(const float* in, float* out, const float* scale) {
  const __m128 factor = _mm_set1_ps(scale[0]);
  for (int block = 0; block < 32; block += 4) {
    const __m128 values = _mm_loadu_ps(in + block);
    const __m128 swapped = _mm_shuffle_ps(values, values, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 sums = _mm_add_ps(values, swapped);
    const __m128 differences = _mm_mul_ps(_mm_sub_ps(values, swapped), factor);
    const __m128 grouped = _mm_shuffle_ps(sums, differences, _MM_SHUFFLE(2, 0, 2, 0));
    _mm_storeu_ps(out + block, _mm_shuffle_ps(grouped, grouped, _MM_SHUFFLE(3, 1, 2, 0)));
  }
}
#endif

// 32-point DCT-II, X[m] = sum over k of x[k] cos((2k + 1) m pi / 64): the five
// butterfly stages, then the odd-output additions; X[m] is left at
// storage[kDctPlan.storageOf[m]]. The SSE2 stages do the same operations on
// the same values as the portable ones.
inline void FastDct32(const float* in, float* storage, const SynthesisTables& tables) {
  float buffer[32];
#if TAVRIK_X86
  DctStageSse2<32>(in, storage, tables.dctFactors);
  DctStageSse2<16>(storage, buffer, tables.dctFactors + 16);
  DctStageSse2<8>(buffer, storage, tables.dctFactors + 24);
  DctStage4Sse2(storage, buffer, tables.dctFactors + 28);
  DctStage2Sse2(buffer, storage, tables.dctFactors + 30);
#else
  DctStage<32>(in, storage, tables.dctFactors);
  DctStage<16>(storage, buffer, tables.dctFactors + 16);
  DctStage<8>(buffer, storage, tables.dctFactors + 24);
  DctStage<4>(storage, buffer, tables.dctFactors + 28);
  DctStage<2>(buffer, storage, tables.dctFactors + 30);
#endif
  Recombine(storage, std::make_index_sequence<49>());
}

// V from the DCT outputs left at storage[kDctPlan.storageOf[m]] (see SynthesizeSlot).
inline void ExpandV(const float* storage, float* v) {
  constexpr const uint8_t* x = kDctPlan.storageOf;
#if TAVRIK_X86
  // Natural-order X in registers, built straight from the permuted storage.
  __m128 natural[8];
  for (int q = 0; q < 8; ++q) {
    natural[q] = _mm_setr_ps(storage[x[4 * q]], storage[x[4 * q + 1]], storage[x[4 * q + 2]], storage[x[4 * q + 3]]);
  }
  const __m128 signBit = _mm_set1_ps(-0.0f);
  for (int q = 0; q < 4; ++q) _mm_storeu_ps(v + 4 * q, natural[4 + q]);
  for (int q = 0; q < 8; ++q) _mm_storeu_ps(v + 17 + 4 * q, _mm_xor_ps(Reverse(natural[7 - q]), signBit));
  for (int q = 0; q < 4; ++q) _mm_storeu_ps(v + 48 + 4 * q, _mm_xor_ps(natural[q], signBit));
  v[16] = 0.0f;
#else
  for (int i = 0; i < 16; ++i) v[i] = storage[x[i + 16]];
  v[16] = 0.0f;
  for (int i = 17; i < 48; ++i) v[i] = -storage[x[48 - i]];
  for (int i = 48; i < 64; ++i) v[i] = -storage[x[i - 48]];
#endif
}

}  // namespace

Synthesis::Synthesis() {
  Tables();  // built on first construction, not during decoding
  Reset();
}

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
      SynthesizeSlot(channel, slotSamples + channel, channels, slotPcm, channels);
    }
  }
}

void Synthesis::SynthesizeLayer3(const float* hybridOutput, uint32_t channelIndex, int16_t* pcm) {
  const uint32_t channels = channelCount_;
  const uint32_t channel = channels == 1 ? 0 : (channelIndex & 1);
  for (uint32_t slot = 0; slot < kLayer3TimeSlots; ++slot) {
    SynthesizeSlot(channel, hybridOutput + slot * kSubbandCount, 1,
                   pcm + slot * kSubbandCount * channels, channels);
  }
}

void Synthesis::SynthesizeSlot(uint32_t channel, const float* subbands, uint32_t inputStride,
                               int16_t* pcm, uint32_t channelCount) {
  const SynthesisTables& tables = Tables();
  float s[32], storage[32];
  const float* input = subbands;
  if (inputStride != 1) {
    for (uint32_t k = 0; k < 32; ++k) s[k] = subbands[k * inputStride];
    input = s;
  }
  FastDct32(input, storage, tables);

  // The standard's 64-value V from the 32 DCT outputs, by symmetry:
  // V[0..15] = X[16..31], V[16] = 0, V[17..48] = -X[31..0], V[49..63] = -X[1..15].
  const uint32_t newest = position_[channel] / 32;
  float* v = v_[channel][newest];
  ExpandV(storage, v);

  // Rows of the standard's U: slot 2i contributes its first half, slot 2i + 1
  // its second half, each weighted by the matching 32 window values.
  const float* rows[16];
  for (uint32_t i = 0; i < 8; ++i) {
    rows[2 * i] = v_[channel][(newest + 2 * i) & 15];
    rows[2 * i + 1] = v_[channel][(newest + 2 * i + 1) & 15] + 32;
  }
  WindowSlot(rows, tables.window, pcm, channelCount, channel);
  position_[channel] = (position_[channel] + kHistorySize - 32) % kHistorySize;
}

// Both windowing loops add the 16 products of each output in the same order
// without fused multiply-adds, so they give identical samples.
void Synthesis::WindowSlotPlain(const float* const rows[16], const float* window, int16_t* pcm,
                                uint32_t channelCount, uint32_t channel) {
  for (uint32_t j = 0; j < 32; ++j) {
    float sum = 0.0f;
    for (uint32_t r = 0; r < 16; ++r) sum += rows[r][j] * window[32 * r + j];
    pcm[j * channelCount + channel] = ToSample(sum);
  }
}

#if TAVRIK_X86
namespace {

// Two channels: writes eight samples to this channel's slots of eight
// interleaved sample frames at pcm, keeping the other channel's samples.
// Each 32-bit pair holds left in its low half, right in its high half.
__attribute__((target("avx"))) inline void StoreInterleaved(int16_t* pcm, uint32_t channel, __m128i samples) {
  const __m128i zero = _mm_setzero_si128();
  __m128i* pairs = reinterpret_cast<__m128i*>(pcm);
  const __m128i low = channel ? _mm_unpacklo_epi16(zero, samples) : _mm_unpacklo_epi16(samples, zero);
  const __m128i high = channel ? _mm_unpackhi_epi16(zero, samples) : _mm_unpackhi_epi16(samples, zero);
  const __m128i keep = _mm_set1_epi32(channel ? 0x0000FFFF : static_cast<int32_t>(0xFFFF0000u));
  _mm_storeu_si128(pairs, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(pairs), keep), low));
  _mm_storeu_si128(pairs + 1, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(pairs + 1), keep), high));
}

// Eight outputs per step; each lane adds the same products in the same order
// as WindowSlotPlain. maxps returns its second operand when the first is NaN,
// as ToSample does.
__attribute__((target("avx"))) void WindowSlotAvx(const float* const rows[16], const float* window, int16_t* pcm,
                                                  uint32_t channelCount, uint32_t channel) {
  const __m256 lower = _mm256_set1_ps(-32768.0f);
  const __m256 upper = _mm256_set1_ps(32767.0f);
  for (uint32_t j = 0; j < 32; j += 8) {
    __m256 sum = _mm256_setzero_ps();
    for (uint32_t r = 0; r < 16; ++r) {
      sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(rows[r] + j), _mm256_load_ps(window + 32 * r + j)));
    }
    sum = _mm256_min_ps(_mm256_max_ps(sum, lower), upper);
    const __m256i whole = _mm256_cvttps_epi32(sum);
    const __m128i samples = _mm_packs_epi32(_mm256_castsi256_si128(whole), _mm256_extractf128_si256(whole, 1));
    if (channelCount == 1) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + j), samples);
    } else {
      StoreInterleaved(pcm + 2 * j, channel, samples);
    }
  }
}

void WindowSlotSse2(const float* const rows[16], const float* window, int16_t* pcm, uint32_t channelCount,
                    uint32_t channel) {
  const __m128 lower = _mm_set1_ps(-32768.0f);
  const __m128 upper = _mm_set1_ps(32767.0f);
  for (uint32_t j = 0; j < 32; j += 4) {
    __m128 sum = _mm_setzero_ps();
    for (uint32_t r = 0; r < 16; ++r) {
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(rows[r] + j), _mm_load_ps(window + 32 * r + j)));
    }
    sum = _mm_min_ps(_mm_max_ps(sum, lower), upper);
    alignas(16) int32_t samples[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(samples), _mm_cvttps_epi32(sum));
    for (uint32_t k = 0; k < 4; ++k) pcm[(j + k) * channelCount + channel] = static_cast<int16_t>(samples[k]);
  }
}

}  // namespace
#endif

namespace {
using WindowFunction = void (*)(const float* const[16], const float*, int16_t*, uint32_t, uint32_t);
constexpr cpu::VectorKernel<WindowFunction> kWindowSlot{
    {cpu::VectorForm::Plain, Synthesis::WindowSlotPlain},
#if TAVRIK_X86
    {cpu::VectorForm::Sse2, WindowSlotSse2},
    {cpu::VectorForm::Avx, WindowSlotAvx},
#endif
};
}  // namespace

void Synthesis::WindowSlot(const float* const rows[16], const float* window, int16_t* pcm,
                           uint32_t channelCount, uint32_t channel) {
  kWindowSlot.Allowed()(rows, window, pcm, channelCount, channel);
}

}  // namespace tavrik::mpeg
