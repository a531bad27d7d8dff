// Layer III requantisation (ISO/IEC 11172-3 2.4.3.4.7): quantised values to
// spectral lines on the 16-bit scale, with the reordering of short blocks
// into line-by-line, window-interleaved order.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "mpeg/layer3_decoder.h"
#include "mpeg/layer3_requantizer.h"
#include "platform/cpu/vector_forms.h"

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
__attribute__((target("avx2"))) int32_t RequantizeRunAvx2(const int32_t* values, float* lines, uint32_t count,
                                                          float factor, const float* power) {
  const __m256i offset = _mm256_set1_epi32(32);
  const __m256i lastIndex = _mm256_set1_epi32(63);
  const __m256i allOnes = _mm256_set1_epi32(-1);
  const __m256 factors = _mm256_set1_ps(factor);
  __m256i any = _mm256_setzero_si256();
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i quantized = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
    const __m256i index = _mm256_add_epi32(quantized, offset);
    // In the table when 0 <= index <= 63, i.e. index <= 63 unsigned.
    const __m256i inside = _mm256_cmpeq_epi32(_mm256_max_epu32(index, lastIndex), lastIndex);
    if (!_mm256_testc_si256(inside, allOnes)) {
      any = _mm256_or_si256(any, _mm256_set1_epi32(RequantizeRunPlain(values + i, lines + i, 8, factor, power)));
      continue;
    }
    any = _mm256_or_si256(any, quantized);
    _mm256_storeu_ps(lines + i, _mm256_mul_ps(factors, _mm256_i32gather_ps(power, index, 4)));
  }
  const int32_t rest = RequantizeRunPlain(values + i, lines + i, count - i, factor, power);
  return rest | (_mm256_testz_si256(any, any) ? 0 : 1);
}
#endif

constexpr cpu::VectorKernel<RequantizeRunFunction> kRequantizeRun{
    {cpu::VectorForm::Plain, RequantizeRunPlain},
#if defined(__x86_64__) || defined(__i386__)
    {cpu::VectorForm::Avx2, RequantizeRunAvx2},
#endif
};

}  // namespace

int32_t RequantizeRunPlain(const int32_t* values, float* lines, uint32_t count, float factor, const float* power) {
  int32_t any = 0;
  for (uint32_t i = 0; i < count; ++i) {
    any |= values[i];
    lines[i] = RequantizeValue(values[i], factor, power);
  }
  return any;
}

RequantizeRunFunction AllowedRequantizeRun() { return kRequantizeRun.Allowed(); }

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

  const RequantizeRunFunction requantizeRun = kRequantizeRun.Allowed();
  uint32_t processedEnd = 0;
  uint32_t lastLongBand = 0;
  bool done = count == 0;
  for (uint32_t band = 0; band < record.longBandCount && !done; ++band) {
    const uint32_t start = bands_.longStart[band];
    const uint32_t end = bands_.longStart[band + 1];
    const uint32_t pre = info.preflag ? kPretab[band] : 0;
    const float factor =
        gain * tables_.scalefacMultiplier[pre + 4 * info.scalefacScale][scalefacLong_[granule][channel][band] & 31];
    if (requantizeRun(values + start, lines + start, end - start, factor, power)) lastLongBand = band;
    processedEnd = end;
    done = end >= count;
  }

  uint32_t lastShortBand[3] = {record.firstShortBand, record.firstShortBand, record.firstShortBand};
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
        if (any) lastShortBand[w] = band;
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

  for (uint32_t w = 0; w < 3; ++w) record.lastNonzeroShortBand[w] = lastShortBand[w];
  record.lastNonzeroBand = record.isShort
                               ? std::max({lastShortBand[0], lastShortBand[1], lastShortBand[2]})
                               : lastLongBand;
}

}  // namespace tavrik::mpeg
