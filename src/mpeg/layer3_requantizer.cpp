// Layer III requantisation (ISO/IEC 11172-3 2.4.3.4.7): quantised values to
// spectral lines on the 16-bit scale, with the reordering of short blocks
// into line-by-line, window-interleaved order.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "cpu/vector_forms.h"
#include "mpeg/layer3_decoder.h"
#include "mpeg/layer3_requantizer.h"

namespace tavrik::mpeg {
namespace {

// sign(v) x |v|^(4/3) x factor: the table covers |v| < 32, which is nearly
// every value; larger ones (up to 8206 with linbits) are computed.
inline float RequantizeValue(int32_t value, float factor, const float* power) {
  if (static_cast<uint32_t>(value + 32) < 64) return factor * power[value + 32];  // 0 maps to 0
  const double magnitude = std::fabs(static_cast<double>(value));
  return static_cast<float>(static_cast<double>(factor) * std::cbrt(magnitude) * value);
}

#if defined(__x86_64__) || defined(__i386__)
// Eight lines at a time through a gather from the power table while all
// eight are small; the products are those of the plain loop.
__attribute__((target("avx2"))) void RequantizeLinesAvx2(const int32_t* values, const float* factors, float* lines,
                                                         uint32_t count, const float* power) {
  const __m256i offset = _mm256_set1_epi32(32);
  const __m256i lastIndex = _mm256_set1_epi32(63);
  const __m256i allOnes = _mm256_set1_epi32(-1);
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i index = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i)), offset);
    // In the table when 0 <= index <= 63, i.e. index <= 63 unsigned.
    const __m256i inside = _mm256_cmpeq_epi32(_mm256_max_epu32(index, lastIndex), lastIndex);
    if (!_mm256_testc_si256(inside, allOnes)) {
      RequantizeLinesPlain(values + i, factors + i, lines + i, 8, power);
      continue;
    }
    _mm256_storeu_ps(lines + i, _mm256_mul_ps(_mm256_loadu_ps(factors + i), _mm256_i32gather_ps(power, index, 4)));
  }
  RequantizeLinesPlain(values + i, factors + i, lines + i, count - i, power);
}
#endif

constexpr cpu::VectorKernel<RequantizeLinesFunction> kRequantizeLines{
    {cpu::VectorForm::Plain, RequantizeLinesPlain},
#if defined(__x86_64__) || defined(__i386__)
    {cpu::VectorForm::Avx2, RequantizeLinesAvx2},
#endif
};

}  // namespace

// Never inlined: the vector loop calls it for its rare groups with large
// values, and keeps its constants in registers across that call.
[[gnu::noinline]] void RequantizeLinesPlain(const int32_t* values, const float* factors, float* lines,
                                            uint32_t count, const float* power) {
  for (uint32_t i = 0; i < count; ++i) lines[i] = RequantizeValue(values[i], factors[i], power);
}

RequantizeLinesFunction AllowedRequantizeLines() { return kRequantizeLines.Allowed(); }

void Layer3Decoder::Requantize(uint32_t granule, uint32_t channel) {
  const GranuleChannel& info = granules_[granule][channel];
  const int32_t* values = quantized_[channel];
  float* lines = spectrum_[channel][granule];
  uint32_t count = lineCount_[granule][channel];
  const float gain = tables_.gain[std::min<uint32_t>(info.gainIndex, 261)];
  const float* power = tables_.power;

  StereoRecord& record = stereo_[granule][channel];
  record.blockType = info.blockType;
  record.isShort = info.IsShort() ? 1 : 0;
  record.firstShortBand = !info.IsShort() ? 12 : (info.IsMixedShort() ? 3 : 0);
  record.longBandCount = !info.IsShort() ? 22 : (info.IsMixedShort() ? mixedLongBands_ : 0);

  // Each long band's factor goes to all of its lines, so that one pass of the
  // kernel requantises them all. Factors are written eight at a time: what
  // runs past a band's end is overwritten by the next band or never read.
  uint32_t processedEnd = 0;
  uint32_t band = 0;
  bool done = count == 0;
  for (; band < record.longBandCount && !done; ++band) {
    const uint32_t start = bands_.longStart[band];
    const uint32_t end = bands_.longStart[band + 1];
    const uint32_t pre = info.preflag ? kPretab[band] : 0;
    const float factor =
        gain * tables_.scalefacMultiplier[pre + 4 * info.scalefacScale][scalefacLong_[granule][channel][band] & 31];
    for (uint32_t i = start; i < end; i += 8) {
      for (uint32_t k = 0; k < 8; ++k) lineFactors_[i + k] = factor;
    }
    processedEnd = end;
    done = end >= count;
  }
  kRequantizeLines.Allowed()(values, lineFactors_, lines, processedEnd, power);
  // The long band above the last nonzero value.
  uint32_t zeroFromLongBand = 0;
  uint32_t nonzeroEnd = processedEnd;
  while (nonzeroEnd > 0 && values[nonzeroEnd - 1] == 0) --nonzeroEnd;
  if (nonzeroEnd > 0) {
    zeroFromLongBand = band;
    while (bands_.longStart[zeroFromLongBand - 1] >= nonzeroEnd) --zeroFromLongBand;
  }

  uint32_t zeroFromShortBand[3] = {record.firstShortBand, record.firstShortBand, record.firstShortBand};
  if (record.isShort) {
    for (uint32_t band = record.firstShortBand; band < 13 && !done; ++band) {
      const uint32_t start = 3u * bands_.shortStart[band];
      const uint32_t width = bands_.shortWidth[band];
      for (uint32_t w = 0; w < 3; ++w) {
        const float factor = gain * tables_.subblockGain[info.subblockGain[w]] *
                             tables_.scalefacMultiplier[4 * info.scalefacScale]
                                                       [scalefacShort_[granule][channel][band][w] & 31];
        // Values arrive window by window; lines are stored with the windows interleaved.
        const int32_t* windowValues = values + start + w * width;
        int32_t any = 0;
        for (uint32_t i = 0; i < width; ++i) {
          const int32_t value = windowValues[i];
          any |= value;
          lines[start + 3 * i + w] = RequantizeValue(value, factor, power);
        }
        if (any) zeroFromShortBand[w] = band + 1;
      }
      processedEnd = start + 3 * width;
      if (processedEnd >= count) {
        count = processedEnd;
        done = true;
      }
    }
  }
  // Above, the buffer holds what its last granule left up to that granule's line count.
  uint32_t& spectrumEnd = spectrumEnd_[channel][granule];
  if (spectrumEnd > processedEnd) {
    std::memset(lines + processedEnd, 0, (spectrumEnd - processedEnd) * sizeof(float));
  }
  spectrumEnd = processedEnd;
  lineCount_[granule][channel] = std::min(count, processedEnd);

  for (uint32_t w = 0; w < 3; ++w) record.zeroFromShortBand[w] = zeroFromShortBand[w];
  record.zeroFromBand = record.isShort
                            ? std::max({zeroFromShortBand[0], zeroFromShortBand[1], zeroFromShortBand[2]})
                            : zeroFromLongBand;
}

}  // namespace tavrik::mpeg
