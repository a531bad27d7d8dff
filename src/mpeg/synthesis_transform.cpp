#include "mpeg/synthesis_transform.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "cpu/vector_forms.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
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

// The widest form's lane count: every factor is held this many times over,
// so each form reads its vector of factors straight from the table.
constexpr int kFactorCopies = 16;

struct DctFactors {
  // 0.5 / cos(d x pi / (4 x n)) for the stages n = 16, 8, 4, 2, 1 and
  // d = 1, 3, ..., 2n - 1, at rows 0, 16, 24, 28, 30.
  alignas(64) float copies[31][kFactorCopies];

  DctFactors() {
    const double pi = 4.0 * std::atan(1.0);
    int row = 0;
    for (int n = 16; n >= 1; n /= 2) {
      for (int k = 0; k < n; ++k, ++row) {
        const float factor = static_cast<float>(0.5 / std::cos((2 * k + 1) * pi / (4.0 * n)));
        std::fill(copies[row], copies[row] + kFactorCopies, factor);
      }
    }
  }
};

const DctFactors& Factors() {
  static const DctFactors factors;
  return factors;
}

// The DCT below works on "lanes": a float for the plain form, or one of the
// compiler's vector types (__m128, __m256, __m512), whose +, - and * act on
// every lane. It is inlined into each form's function and compiled for that
// form's instruction set there; nothing in it passes a vector by value.
template <typename Lanes>
[[gnu::always_inline]] inline const Lanes& FactorLanes(const DctFactors& factors, int row) {
  return *reinterpret_cast<const Lanes*>(factors.copies[row]);
}

// One butterfly stage on every block of `size` values: sums into the first
// half, differences scaled by the stage's factors into the second.
template <typename Lanes, int size>
[[gnu::always_inline]] inline void DctStage(const Lanes* in, Lanes* out, const DctFactors& factors, int firstRow) {
  constexpr int half = size / 2;
  for (int block = 0; block < 32; block += size) {
#pragma GCC unroll 16
    for (int k = 0; k < half; ++k) {
      const Lanes low = in[block + k];
      const Lanes high = in[block + size - 1 - k];
      out[block + k] = low + high;
      out[block + half + k] = (low - high) * FactorLanes<Lanes>(factors, firstRow + k);
    }
  }
}

template <typename Lanes, size_t... I>
[[gnu::always_inline]] inline void Recombine(Lanes* storage, std::index_sequence<I...>) {
  ((storage[kDctPlan.addTarget[I]] += storage[kDctPlan.addSource[I]]), ...);
}

// 32-point DCT-II, X[m] = sum over k of x[k] cos((2k + 1) m pi / 64), of
// every lane, then V by symmetry: V[0..15] = X[16..31], V[16] = 0,
// V[17..47] = -X[31..1], V[48..63] = -X[0..15]. x is used as scratch.
template <typename Lanes>
[[gnu::always_inline]] inline void DctToV(Lanes* x, Lanes* v, const DctFactors& factors) {
  Lanes* storage = v;  // the low half of v holds the stages' other buffer
  DctStage<Lanes, 32>(x, storage, factors, 0);
  DctStage<Lanes, 16>(storage, x, factors, 16);
  DctStage<Lanes, 8>(x, storage, factors, 24);
  DctStage<Lanes, 4>(storage, x, factors, 28);
  DctStage<Lanes, 2>(x, storage, factors, 30);
  Recombine(storage, std::make_index_sequence<49>());
  // X[m] now sits at storage[storageOf[m]]; copy it out of v before v is
  // written. Unrolled, every index is a constant and the copies are only
  // register names.
#pragma GCC unroll 32
  for (int m = 0; m < 32; ++m) x[m] = storage[kDctPlan.storageOf[m]];
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) v[i] = x[i + 16];
  v[16] = Lanes{};
#pragma GCC unroll 31
  for (int i = 17; i < 48; ++i) v[i] = -x[48 - i];
#pragma GCC unroll 16
  for (int i = 48; i < 64; ++i) v[i] = -x[i - 48];
}

#if TAVRIK_X86
// Matrix transposes of 4, 8 and 16 square: rows become columns in place.
inline void Transpose4(__m128* r) { _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]); }

__attribute__((target("avx"))) inline void Transpose8(__m256* r) {
  __m256 t[8], u[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm256_unpacklo_ps(r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm256_unpackhi_ps(r[2 * i], r[2 * i + 1]);
  }
  // u[4i + j] holds, in 128-bit half k, column 4k + j of rows 4i..4i + 3.
  for (int i = 0; i < 2; ++i) {
    u[4 * i] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], 0x44);
    u[4 * i + 1] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], 0xEE);
    u[4 * i + 2] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0x44);
    u[4 * i + 3] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0xEE);
  }
  for (int j = 0; j < 4; ++j) {
    r[j] = _mm256_permute2f128_ps(u[j], u[4 + j], 0x20);
    r[4 + j] = _mm256_permute2f128_ps(u[j], u[4 + j], 0x31);
  }
}

__attribute__((target("avx512f"))) inline void Transpose16(__m512* r) {
  __m512 t[16], u[16];
  for (int i = 0; i < 8; ++i) {
    t[2 * i] = _mm512_unpacklo_ps(r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm512_unpackhi_ps(r[2 * i], r[2 * i + 1]);
  }
  // u[4i + j] holds, in 128-bit quarter k, column 4k + j of rows 4i..4i + 3.
  for (int i = 0; i < 4; ++i) {
    u[4 * i] = _mm512_shuffle_ps(t[4 * i], t[4 * i + 2], 0x44);
    u[4 * i + 1] = _mm512_shuffle_ps(t[4 * i], t[4 * i + 2], 0xEE);
    u[4 * i + 2] = _mm512_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0x44);
    u[4 * i + 3] = _mm512_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0xEE);
  }
  // Quarters 0 and 2 (0x88) or 1 and 3 (0xDD) of two registers, twice over,
  // gather quarter k of u[j], u[4 + j], u[8 + j], u[12 + j].
  for (int j = 0; j < 4; ++j) {
    const __m512 evenLow = _mm512_shuffle_f32x4(u[j], u[4 + j], 0x88);
    const __m512 oddLow = _mm512_shuffle_f32x4(u[j], u[4 + j], 0xDD);
    const __m512 evenHigh = _mm512_shuffle_f32x4(u[8 + j], u[12 + j], 0x88);
    const __m512 oddHigh = _mm512_shuffle_f32x4(u[8 + j], u[12 + j], 0xDD);
    r[j] = _mm512_shuffle_f32x4(evenLow, evenHigh, 0x88);
    r[4 + j] = _mm512_shuffle_f32x4(oddLow, oddHigh, 0x88);
    r[8 + j] = _mm512_shuffle_f32x4(evenLow, evenHigh, 0xDD);
    r[12 + j] = _mm512_shuffle_f32x4(oddLow, oddHigh, 0xDD);
  }
}

// One group of slots, one per lane: in[lane] points at a slot's 32 subband
// samples, out[lane] at its V row. Subband k of every slot is gathered into
// x[k] by transposing square blocks, and V element i of every slot is
// scattered from v[i] the same way.
void TransformGroupSse2(const float* const* in, float* const* out, const DctFactors& factors) {
  __m128 x[32], v[64], block[4];
  for (int c = 0; c < 8; ++c) {
    for (int lane = 0; lane < 4; ++lane) block[lane] = _mm_loadu_ps(in[lane] + 4 * c);
    Transpose4(block);
    for (int i = 0; i < 4; ++i) x[4 * c + i] = block[i];
  }
  DctToV(x, v, factors);
  for (int c = 0; c < 16; ++c) {
    for (int i = 0; i < 4; ++i) block[i] = v[4 * c + i];
    Transpose4(block);
    for (int lane = 0; lane < 4; ++lane) _mm_storeu_ps(out[lane] + 4 * c, block[lane]);
  }
}

__attribute__((target("avx"))) void TransformGroupAvx(const float* const* in, float* const* out,
                                                      const DctFactors& factors) {
  __m256 x[32], v[64], block[8];
  for (int c = 0; c < 4; ++c) {
    for (int lane = 0; lane < 8; ++lane) block[lane] = _mm256_loadu_ps(in[lane] + 8 * c);
    Transpose8(block);
    for (int i = 0; i < 8; ++i) x[8 * c + i] = block[i];
  }
  DctToV(x, v, factors);
  for (int c = 0; c < 8; ++c) {
    for (int i = 0; i < 8; ++i) block[i] = v[8 * c + i];
    Transpose8(block);
    for (int lane = 0; lane < 8; ++lane) _mm256_storeu_ps(out[lane] + 8 * c, block[lane]);
  }
}

__attribute__((target("avx512f"))) void TransformGroupAvx512(const float* const* in, float* const* out,
                                                             const DctFactors& factors) {
  __m512 x[32], v[64], block[16];
  for (int c = 0; c < 2; ++c) {
    for (int lane = 0; lane < 16; ++lane) block[lane] = _mm512_loadu_ps(in[lane] + 16 * c);
    Transpose16(block);
    for (int i = 0; i < 16; ++i) x[16 * c + i] = block[i];
  }
  DctToV(x, v, factors);
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 16; ++i) block[i] = v[16 * c + i];
    Transpose16(block);
    for (int lane = 0; lane < 16; ++lane) _mm512_storeu_ps(out[lane] + 16 * c, block[lane]);
  }
}

using GroupFunction = void (*)(const float* const*, float* const*, const DctFactors&);

// Slots first..first + lanes - 1 as one group. Lanes past the last slot
// repeat it, writing the same row again, so a short group needs no scratch.
template <uint32_t lanes>
inline void TransformGroup(GroupFunction group, const float* const* subbands, float* const* rows, uint32_t first,
                           uint32_t slotCount, const DctFactors& factors) {
  if (first + lanes <= slotCount) {
    group(subbands + first, rows + first, factors);
    return;
  }
  const float* in[lanes];
  float* out[lanes];
  for (uint32_t lane = 0; lane < lanes; ++lane) {
    const uint32_t slot = std::min(first + lane, slotCount - 1);
    in[lane] = subbands[slot];
    out[lane] = rows[slot];
  }
  group(in, out, factors);
}

// Each form takes its full groups and one short one for the rest. AVX-512
// hands a rest of up to 8 slots to the AVX form, whose group costs less.
void TransformSlotsSse2(const float* const* subbands, float* const* rows, uint32_t slotCount) {
  const DctFactors& factors = Factors();
  for (uint32_t first = 0; first < slotCount; first += 4) {
    TransformGroup<4>(TransformGroupSse2, subbands, rows, first, slotCount, factors);
  }
}

__attribute__((target("avx"))) void TransformSlotsAvx(const float* const* subbands, float* const* rows,
                                                      uint32_t slotCount) {
  const DctFactors& factors = Factors();
  for (uint32_t first = 0; first < slotCount; first += 8) {
    TransformGroup<8>(TransformGroupAvx, subbands, rows, first, slotCount, factors);
  }
}

__attribute__((target("avx512f"))) void TransformSlotsAvx512(const float* const* subbands, float* const* rows,
                                                             uint32_t slotCount) {
  const DctFactors& factors = Factors();
  uint32_t first = 0;
  for (; first + 8 < slotCount; first += 16) {
    TransformGroup<16>(TransformGroupAvx512, subbands, rows, first, slotCount, factors);
  }
  if (first < slotCount) TransformGroup<8>(TransformGroupAvx, subbands, rows, first, slotCount, factors);
}
#endif

using TransformFunction = void (*)(const float* const*, float* const*, uint32_t);
constexpr cpu::VectorKernel<TransformFunction> kTransformSlots{
    {cpu::VectorForm::Plain, SynthesisTransform::TransformSlotsPlain},
#if TAVRIK_X86
    {cpu::VectorForm::Sse2, TransformSlotsSse2},
    {cpu::VectorForm::Avx, TransformSlotsAvx},
    {cpu::VectorForm::Avx512, TransformSlotsAvx512},
#endif
};

}  // namespace

void SynthesisTransform::TransformSlotsPlain(const float* const* subbands, float* const* rows, uint32_t slotCount) {
  const DctFactors& factors = Factors();
  for (uint32_t slot = 0; slot < slotCount; ++slot) {
    float x[kSubbandCount];
    std::copy(subbands[slot], subbands[slot] + kSubbandCount, x);
    DctToV(x, rows[slot], factors);
  }
}

void SynthesisTransform::BuildTables() { Factors(); }

void SynthesisTransform::TransformSlots(const float* const* subbands, float* const* rows, uint32_t slotCount) {
  kTransformSlots.Allowed()(subbands, rows, slotCount);
}

}  // namespace tavrik::mpeg
