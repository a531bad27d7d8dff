// Layer III antialiasing and the hybrid filterbank (ISO/IEC 11172-3
// 2.4.3.4.10): alias-reduction butterflies between subbands, inverse MDCTs
// (one 36-point or three 12-point per subband), windowing, overlap-add and
// frequency inversion, giving 18 time slots of 32 subband samples.
#include <algorithm>

#include "mpeg/layer3_decoder.h"
#include "mpeg/layer3_imdct.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVRIK_X86 1
#endif

namespace tavrik::mpeg {
namespace {

#if TAVRIK_X86
inline __m128 Reverse(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }
#endif

}  // namespace

void Layer3Decoder::Antialias(uint32_t granule, uint32_t channel) {
  const GranuleChannel& info = granules_[granule][channel];
  if (info.IsPureShort()) return;
  float* lines = spectrum_[channel][granule];
  const uint32_t count = lineCount_[granule][channel];
  // Only boundaries below the line count can touch a nonzero line.
  const uint32_t boundaries = info.IsMixedShort() ? 1 : std::min<uint32_t>((count + 7) / 18, 31);
  if (boundaries == 0) return;
  const float* cs = tables_.antialiasCs;
  const float* ca = tables_.antialiasCa;
  for (uint32_t boundary = 1; boundary <= boundaries; ++boundary) {
    float* upper = lines + 18 * boundary;
#if TAVRIK_X86
    // The same products and sums as below, four butterflies at a time; the
    // lines below the boundary run downwards, hence the reversals.
    for (int i = 0; i < 8; i += 4) {
      const __m128 below = Reverse(_mm_loadu_ps(upper - 4 - i));
      const __m128 above = _mm_loadu_ps(upper + i);
      const __m128 c = _mm_loadu_ps(cs + i);
      const __m128 a = _mm_loadu_ps(ca + i);
      _mm_storeu_ps(upper - 4 - i, Reverse(_mm_sub_ps(_mm_mul_ps(below, c), _mm_mul_ps(above, a))));
      _mm_storeu_ps(upper + i, _mm_add_ps(_mm_mul_ps(above, c), _mm_mul_ps(below, a)));
    }
#else
    float* lower = upper - 1;
    for (int i = 0; i < 8; ++i) {
      const float below = lower[-i];
      const float above = upper[i];
      lower[-i] = below * cs[i] - above * ca[i];
      upper[i] = above * cs[i] + below * ca[i];
    }
#endif
  }
  lineCount_[granule][channel] = std::max(count, 18 * boundaries + 8);
}

void Layer3Decoder::Hybrid(uint32_t granule, uint32_t channel) {
  const GranuleChannel& info = granules_[granule][channel];
  const float* lines = spectrum_[channel][granule];
  const uint32_t count = lineCount_[granule][channel];
  const uint32_t subbands = std::min((count + 17) / 18, kHybridSubbands);
  // Subbands silent now but not last granule still sound their stored overlap;
  // their lines are zero, so they take the same path and leave a zero overlap.
  const uint32_t end = std::max(overlapSubbands_[channel], subbands);
  float (*overlap)[kHybridSubbands] = overlap_[channel];
  const float* longWindow = tables_.imdctLongWindow[info.IsShort() ? 0 : info.blockType];
  // With the mixed flag the two lowest subbands always take the normal window.
  const float* lowWindow = info.mixedBlock ? tables_.imdctLongWindow[0] : longWindow;
  const float* highWindow = info.IsShort() ? nullptr : longWindow;
  uint32_t first = 0;
  if (info.IsMixedShort() || lowWindow != longWindow) {
    first = std::min<uint32_t>(2, end);
    InverseMdctSubbands(lines, 0, first, lowWindow, tables_, overlap, hybridOutput_);
  }
  InverseMdctSubbands(lines, first, end, highWindow, tables_, overlap, hybridOutput_);
  // The other channel may have left samples in subbands this one does not reach.
  for (uint32_t t = 0; t < kHybridTimeSlots; ++t) {
    for (uint32_t sb = end; sb < kHybridSubbands; ++sb) hybridOutput_[t][sb] = 0.0f;
  }
  overlapSubbands_[channel] = subbands;
  // Lines at and above the line count are zero in this buffer until it is used again.
  spectrumEnd_[channel][granule] = lineCount_[granule][channel];
}

}  // namespace tavrik::mpeg
