/*
 * Turns each time slot's V-vector history into 16-bit PCM by windowing with the standard's D
 * table. WindowTable expands the half-length prototype into all 512 coefficients, and Coefficients
 * builds it once. RowOffset maps a history row to the 32 floats that slot reads from it. Each
 * entry point forwards through a VectorKernel table to a plain, SSE2, AVX or AVX-512 form. Every
 * form keeps the same per-output product order and ToSample's clamping, so any form can be chosen
 * at run time without changing the samples.
 */
#include "mpeg/synthesis_window.h"

#include "cpu/vector_forms.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Marks x86 builds, where the SSE2, AVX and AVX-512 forms below are compiled and listed in the
// kernels.
#define TAVRIK_X86 1
#endif
#if TAVRIK_X86 && defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start their results from a self-initialised
// placeholder, which its uninitialised-use checks then report once the
// intrinsics are inlined into a function compiled for AVX-512.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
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

// Holds the expanded D table; its alignment lets the vector forms use aligned window loads.
struct WindowTable {
  // D as the standard states it: the subband samples carry the 16-bit scale
  // already.
  alignas(64) float d[512];

  WindowTable() {
    for (int i = 0; i < 512; ++i) {
      // The prototype is symmetric about 256, so i = 300 reads entry 212.
      const int32_t prototype = kPrototype[i <= 256 ? i : 512 - i];
      // Blocks 1, 3, 5 and 7 are negated: i = 100 lies in block 1 and takes a minus sign, while i
      // = 300 lies in block 4 and keeps its sign.
      const int32_t sign = ((i / 64) & 1) ? -1 : 1;
      d[i] = static_cast<float>(sign * prototype) / 65536.0f;
    }
  }
};

// Where row r's 32 values start in a 16-row history.
constexpr uint32_t RowOffset(uint32_t r) {
  // Even rows give their first 32 floats and odd rows their second, which is the standard's U
  // vector: row 3 starts at 64 x 3 + 32 = 224, and row 4 starts at 256.
  return SynthesisWindow::kRowFloats * r + (r & 1) * (SynthesisWindow::kRowFloats / 2);
}

#if TAVRIK_X86
// Every form adds the 16 products of an output in row order, without fused
// multiply-adds, so all give the plain path's samples. maxps returns its
// second operand when the first is NaN, as ToSample does.

// Two channels: writes eight samples to this channel's slots of eight
// interleaved sample frames at pcm, keeping the other channel's samples.
// Each 32-bit pair holds left in its low half, right in its high half.
__attribute__((target("avx"))) inline void StoreInterleaved(int16_t* pcm, uint32_t channel, __m128i samples) {
  // Each call covers eight frames, which is 16 int16 values in two 128-bit stores.
  const __m128i zero = _mm_setzero_si128();
  __m128i* pairs = reinterpret_cast<__m128i*>(pcm);
  // Pairing with zero puts the sample in the low half of each 32-bit frame for channel 0, or in
  // the high half for channel 1.
  const __m128i low = channel ? _mm_unpacklo_epi16(zero, samples) : _mm_unpacklo_epi16(samples, zero);
  const __m128i high = channel ? _mm_unpackhi_epi16(zero, samples) : _mm_unpackhi_epi16(samples, zero);
  // The mask keeps the other channel's half of every frame, which the OR then combines with the
  // new samples.
  const __m128i keep = _mm_set1_epi32(channel ? 0x0000FFFF : static_cast<int32_t>(0xFFFF0000u));
  _mm_storeu_si128(pairs, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(pairs), keep), low));
  _mm_storeu_si128(pairs + 1, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(pairs + 1), keep), high));
}

// The window is read with aligned 64-byte loads at offsets 32r + j, so it must be 64-byte aligned.
// The history uses unaligned loads and has no such need.
__attribute__((target("avx512f,avx512bw"))) void WindowSlotAvx512(const float* history, const float* window,
                                                                  int16_t* pcm, uint32_t channelCount,
                                                                  uint32_t channel) {
  // With the clamp applied first, the conversions and saturating narrows below never meet values
  // outside the int16 range.
  const __m512 lower = _mm512_set1_ps(-32768.0f);
  const __m512 upper = _mm512_set1_ps(32767.0f);
  for (uint32_t j = 0; j < 32; j += 16) {
    __m512 sum = _mm512_mul_ps(_mm512_loadu_ps(history + j), _mm512_load_ps(window + j));
    for (uint32_t r = 1; r < 16; ++r) {
      sum = _mm512_add_ps(sum, _mm512_mul_ps(_mm512_loadu_ps(history + RowOffset(r) + j),
                                             _mm512_load_ps(window + 32 * r + j)));
    }
    // If sum is NaN, max returns lower, so NaN becomes -32768, as in ToSample.
    sum = _mm512_min_ps(_mm512_max_ps(sum, lower), upper);
    const __m512i whole = _mm512_cvttps_epi32(sum);
    if (channelCount == 1) {
      // The saturating narrow changes nothing here, because the values are already clamped.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(pcm + j), _mm512_cvtsepi32_epi16(whole));
    } else if (channel == 0) {
      // The low half of each 32-bit lane is the sample: written to the left
      // positions only.
      _mm512_mask_storeu_epi16(pcm + 2 * j, 0x55555555u, whole);
    } else {
      // Shifting left by 16 moves the sample into the high half of each frame, and the odd-lane
      // mask writes only the right positions.
      _mm512_mask_storeu_epi16(pcm + 2 * j, 0xAAAAAAAAu, _mm512_slli_epi32(whole, 16));
    }
  }
}

// Loads each window vector once and uses it for both channels, summing in the same row order as
// WindowSlotAvx512.
__attribute__((target("avx512f,avx512bw"))) void WindowSlotStereoAvx512(const float* leftHistory,
                                                                        const float* rightHistory,
                                                                        const float* window, int16_t* pcm) {
  const __m512 lower = _mm512_set1_ps(-32768.0f);
  const __m512 upper = _mm512_set1_ps(32767.0f);
  for (uint32_t j = 0; j < 32; j += 16) {
    __m512 coefficients = _mm512_load_ps(window + j);
    __m512 left = _mm512_mul_ps(_mm512_loadu_ps(leftHistory + j), coefficients);
    __m512 right = _mm512_mul_ps(_mm512_loadu_ps(rightHistory + j), coefficients);
    for (uint32_t r = 1; r < 16; ++r) {
      coefficients = _mm512_load_ps(window + 32 * r + j);
      left = _mm512_add_ps(left, _mm512_mul_ps(_mm512_loadu_ps(leftHistory + RowOffset(r) + j), coefficients));
      right = _mm512_add_ps(right, _mm512_mul_ps(_mm512_loadu_ps(rightHistory + RowOffset(r) + j), coefficients));
    }
    const __m512i leftWhole = _mm512_cvttps_epi32(_mm512_min_ps(_mm512_max_ps(left, lower), upper));
    const __m512i rightWhole = _mm512_cvttps_epi32(_mm512_min_ps(_mm512_max_ps(right, lower), upper));
    // Left in the low half of each 32-bit frame, right in the high half.
    const __m512i frames = _mm512_mask_blend_epi16(0xAAAAAAAAu, leftWhole, _mm512_slli_epi32(rightWhole, 16));
    _mm512_storeu_si512(pcm + 2 * j, frames);
  }
}

// Aligned 32-byte window loads require the window to be 32-byte aligned.
__attribute__((target("avx"))) void WindowSlotAvx(const float* history, const float* window, int16_t* pcm,
                                                  uint32_t channelCount, uint32_t channel) {
  const __m256 lower = _mm256_set1_ps(-32768.0f);
  const __m256 upper = _mm256_set1_ps(32767.0f);
  for (uint32_t j = 0; j < 32; j += 8) {
    __m256 sum = _mm256_mul_ps(_mm256_loadu_ps(history + j), _mm256_load_ps(window + j));
    for (uint32_t r = 1; r < 16; ++r) {
      sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(history + RowOffset(r) + j),
                                             _mm256_load_ps(window + 32 * r + j)));
    }
    sum = _mm256_min_ps(_mm256_max_ps(sum, lower), upper);
    const __m256i whole = _mm256_cvttps_epi32(sum);
    // Packs the lower then the upper four 32-bit values, keeping the eight samples in output
    // order.
    const __m128i samples = _mm_packs_epi32(_mm256_castsi256_si128(whole), _mm256_extractf128_si256(whole, 1));
    if (channelCount == 1) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + j), samples);
    } else {
      // Two channels: pcm + 2j is frame j, and StoreInterleaved keeps the other channel's samples.
      StoreInterleaved(pcm + 2 * j, channel, samples);
    }
  }
}

__attribute__((target("avx"))) void WindowSlotStereoAvx(const float* leftHistory, const float* rightHistory,
                                                        const float* window, int16_t* pcm) {
  const __m256 lower = _mm256_set1_ps(-32768.0f);
  const __m256 upper = _mm256_set1_ps(32767.0f);
  for (uint32_t j = 0; j < 32; j += 8) {
    __m256 coefficients = _mm256_load_ps(window + j);
    __m256 left = _mm256_mul_ps(_mm256_loadu_ps(leftHistory + j), coefficients);
    __m256 right = _mm256_mul_ps(_mm256_loadu_ps(rightHistory + j), coefficients);
    for (uint32_t r = 1; r < 16; ++r) {
      coefficients = _mm256_load_ps(window + 32 * r + j);
      left = _mm256_add_ps(left, _mm256_mul_ps(_mm256_loadu_ps(leftHistory + RowOffset(r) + j), coefficients));
      right = _mm256_add_ps(right, _mm256_mul_ps(_mm256_loadu_ps(rightHistory + RowOffset(r) + j), coefficients));
    }
    const __m256i leftWhole = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(left, lower), upper));
    const __m256i rightWhole = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(right, lower), upper));
    const __m128i leftSamples =
        _mm_packs_epi32(_mm256_castsi256_si128(leftWhole), _mm256_extractf128_si256(leftWhole, 1));
    const __m128i rightSamples =
        _mm_packs_epi32(_mm256_castsi256_si128(rightWhole), _mm256_extractf128_si256(rightWhole, 1));
    __m128i* frames = reinterpret_cast<__m128i*>(pcm + 2 * j);
    // Interleaving left with right gives frames L0 R0 … L3 R3 first, then L4 R4 … L7 R7.
    _mm_storeu_si128(frames, _mm_unpacklo_epi16(leftSamples, rightSamples));
    _mm_storeu_si128(frames + 1, _mm_unpackhi_epi16(leftSamples, rightSamples));
  }
}

// Writes samples through a scalar loop, so any channelCount and channel work, not just one or two
// channels.
void WindowSlotSse2(const float* history, const float* window, int16_t* pcm, uint32_t channelCount,
                    uint32_t channel) {
  const __m128 lower = _mm_set1_ps(-32768.0f);
  const __m128 upper = _mm_set1_ps(32767.0f);
  for (uint32_t j = 0; j < 32; j += 4) {
    __m128 sum = _mm_mul_ps(_mm_loadu_ps(history + j), _mm_load_ps(window + j));
    for (uint32_t r = 1; r < 16; ++r) {
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(history + RowOffset(r) + j), _mm_load_ps(window + 32 * r + j)));
    }
    sum = _mm_min_ps(_mm_max_ps(sum, lower), upper);
    alignas(16) int32_t samples[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(samples), _mm_cvttps_epi32(sum));
    // For example, with two channels, channel 1, j = 4 and k = 1, the sample goes to pcm[11].
    for (uint32_t k = 0; k < 4; ++k) pcm[(j + k) * channelCount + channel] = static_cast<int16_t>(samples[k]);
  }
}
// Needs 16-byte window alignment for its aligned loads; each step writes four stereo frames.
void WindowSlotStereoSse2(const float* leftHistory, const float* rightHistory, const float* window, int16_t* pcm) {
  const __m128 lower = _mm_set1_ps(-32768.0f);
  const __m128 upper = _mm_set1_ps(32767.0f);
  for (uint32_t j = 0; j < 32; j += 4) {
    __m128 coefficients = _mm_load_ps(window + j);
    __m128 left = _mm_mul_ps(_mm_loadu_ps(leftHistory + j), coefficients);
    __m128 right = _mm_mul_ps(_mm_loadu_ps(rightHistory + j), coefficients);
    for (uint32_t r = 1; r < 16; ++r) {
      coefficients = _mm_load_ps(window + 32 * r + j);
      left = _mm_add_ps(left, _mm_mul_ps(_mm_loadu_ps(leftHistory + RowOffset(r) + j), coefficients));
      right = _mm_add_ps(right, _mm_mul_ps(_mm_loadu_ps(rightHistory + RowOffset(r) + j), coefficients));
    }
    const __m128i leftWhole = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(left, lower), upper));
    const __m128i rightWhole = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(right, lower), upper));
    // Four left samples, then four right; the high half interleaves with the low.
    const __m128i samples = _mm_packs_epi32(leftWhole, rightWhole);
    // This store writes 8 int16 values, which is 4 frames, per step of j.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + 2 * j),
                     _mm_unpacklo_epi16(samples, _mm_unpackhi_epi64(samples, samples)));
  }
}
#endif

using WindowFunction = void (*)(const float*, const float*, int16_t*, uint32_t, uint32_t);
// Lists one implementation per vector form; Allowed() selects the entry that dispatch uses, and
// Plain is always present.
constexpr cpu::VectorKernel<WindowFunction> kWindowSlot{
    {cpu::VectorForm::Plain, SynthesisWindow::WindowSlotPlain},
#if TAVRIK_X86
    {cpu::VectorForm::Sse2, WindowSlotSse2},
    {cpu::VectorForm::Avx, WindowSlotAvx},
    {cpu::VectorForm::Avx512, WindowSlotAvx512},
#endif
};

using StereoWindowFunction = void (*)(const float*, const float*, const float*, int16_t*);
// Uses the same forms as kWindowSlot, with the two-history signature.
constexpr cpu::VectorKernel<StereoWindowFunction> kWindowSlotStereo{
    {cpu::VectorForm::Plain, SynthesisWindow::WindowSlotStereoPlain},
#if TAVRIK_X86
    {cpu::VectorForm::Sse2, WindowSlotStereoSse2},
    {cpu::VectorForm::Avx, WindowSlotStereoAvx},
    {cpu::VectorForm::Avx512, WindowSlotStereoAvx512},
#endif
};

}  // namespace

// The function-local static is built on the first call, and C++ makes that initialisation
// thread-safe.
const float* SynthesisWindow::Coefficients() {
  static const WindowTable table;
  return table.d;
}

// Example: 40000.7 becomes 32767, and -3.9 truncates to -3 rather than rounding to -4.
int16_t SynthesisWindow::ToSample(float windowSum) {
  // Clamp first, so the truncating conversion is always defined; the
  // comparisons are written so that NaN lands on the lower bound.
  float clamped = windowSum > -32768.0f ? windowSum : -32768.0f;
  // After the first step clamped is never NaN, so this comparison only caps large values.
  clamped = clamped < 32767.0f ? clamped : 32767.0f;
  // clamped lies in -32768..32767, so both conversions keep its value exactly.
  return static_cast<int16_t>(static_cast<int32_t>(clamped));
}

void SynthesisWindow::WindowSlotPlain(const float* history, const float* window, int16_t* pcm,
                                      uint32_t channelCount, uint32_t channel) {
  // Each output sums rows 0..15 in order, starting from row 0's product rather than from zero. The
  // vector forms follow the same order to match the plain results bit for bit.
  for (uint32_t j = 0; j < 32; ++j) {
    float sum = history[j] * window[j];
    for (uint32_t r = 1; r < kRowCount; ++r) sum += history[RowOffset(r) + j] * window[32 * r + j];
    // With mono, channelCount is 1 and channel is 0, so samples are contiguous; with stereo, the
    // stride is 2.
    pcm[j * channelCount + channel] = ToSample(sum);
  }
}

// Dispatches through kWindowSlot; callers should get the same samples whichever form runs.
void SynthesisWindow::WindowSlot(const float* history, const float* window, int16_t* pcm, uint32_t channelCount,
                                 uint32_t channel) {
  kWindowSlot.Allowed()(history, window, pcm, channelCount, channel);
}

// The two passes write disjoint positions, left on even indices and right on odd ones, so their
// order does not matter.
void SynthesisWindow::WindowSlotStereoPlain(const float* leftHistory, const float* rightHistory, const float* window,
                                            int16_t* pcm) {
  WindowSlotPlain(leftHistory, window, pcm, 2, 0);
  WindowSlotPlain(rightHistory, window, pcm, 2, 1);
}

// Dispatches through kWindowSlotStereo; every frame of the 32 is overwritten, with no read of
// earlier contents.
void SynthesisWindow::WindowSlotStereo(const float* leftHistory, const float* rightHistory, const float* window,
                                       int16_t* pcm) {
  kWindowSlotStereo.Allowed()(leftHistory, rightHistory, window, pcm);
}

}  // namespace tavrik::mpeg
