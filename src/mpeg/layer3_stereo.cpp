// Layer III joint stereo: M/S (ISO/IEC 11172-3 2.4.3.4.9) and intensity
// stereo, MPEG-1 positions (11172-3) and MPEG-2 positions (ISO/IEC 13818-3
// 2.4.3.2), position 7 being the illegal one in both.
#include <algorithm>

#include "mpeg/layer3_decoder.h"

namespace tavrik::mpeg {
namespace {

// One intensity band: the right channel takes its share of the left.
inline void ApplyIntensity(float* left, float* right, uint32_t firstLine, uint32_t lineCount,
                           uint32_t lineStep, const float ratio[2]) {
  for (uint32_t i = 0; i < lineCount; ++i) {
    const uint32_t line = firstLine + i * lineStep;
    right[line] = left[line] * ratio[1];
    left[line] = left[line] * ratio[0];
  }
}

}  // namespace

void Layer3Decoder::ProcessStereo(uint32_t granule, bool msStereo, bool intensityStereo) {
  float* left = spectrum_[0][granule];
  float* right = spectrum_[1][granule];
  const StereoRecord& rightRecord = stereo_[granule][1];
  const uint32_t largerCount = std::max(lineCount_[granule][0], lineCount_[granule][1]);

  if (msStereo) {
    // Below the first intensity line; lines above both counts are zero anyway.
    uint32_t bound = largerCount;
    if (intensityStereo) {
      const uint32_t nextBand = rightRecord.zeroFromBand;
      bound = rightRecord.isShort ? 3u * bands_.shortStart[std::min<uint32_t>(nextBand, 13)]
                                  : bands_.longStart[std::min<uint32_t>(nextBand, 22)];
      bound = std::min(bound, largerCount);
    }
    for (uint32_t line = 0; line < bound; ++line) {
      const float mid = left[line];
      const float side = right[line];
      left[line] = mid + side;
      right[line] = mid - side;
    }
  }
  if (intensityStereo) {
    if (mpeg1_) {
      IntensityMpeg1(granule, msStereo);
    } else {
      IntensityMpeg2(granule, msStereo);
    }
  }
  lineCount_[granule][0] = lineCount_[granule][1] = largerCount;
}

void Layer3Decoder::IntensityMpeg1(uint32_t granule, bool msStereo) {
  float* left = spectrum_[0][granule];
  float* right = spectrum_[1][granule];
  const StereoRecord& rightRecord = stereo_[granule][1];
  const uint32_t leftCount = lineCount_[granule][0];
  const float (*ratios)[2] = tables_.intensityMpeg1[msStereo ? 1 : 0];

  if (!rightRecord.isShort) {
    for (uint32_t band = rightRecord.zeroFromBand; band <= 20; ++band) {
      const uint32_t start = bands_.longStart[band];
      if (start >= leftCount) break;
      // Positions above 7 (4-bit scale factors) are illegal like 7 itself.
      const uint32_t position = std::min<uint32_t>(scalefacLong_[granule][1][band], 7);
      ApplyIntensity(left, right, start, bands_.longWidth[band], 1, ratios[position]);
    }
    return;
  }
  for (uint32_t band = rightRecord.zeroFromBand; band <= 11; ++band) {
    const uint32_t start = 3u * bands_.shortStart[band];
    if (start >= leftCount) break;
    for (uint32_t w = 0; w < 3; ++w) {
      const uint32_t position = std::min<uint32_t>(scalefacShort_[granule][1][band][w], 7);
      ApplyIntensity(left, right, start + w, bands_.shortWidth[band], 3, ratios[position]);
    }
  }
}

void Layer3Decoder::IntensityMpeg2(uint32_t granule, bool msStereo) {
  float* left = spectrum_[0][granule];
  float* right = spectrum_[1][granule];
  const StereoRecord& rightRecord = stereo_[granule][1];
  const uint32_t leftCount = lineCount_[granule][0];
  const float (*ratios)[2] = tables_.intensityMpeg2[intensityScale_[granule]][msStereo ? 1 : 0];
  // The right channel's scale factors of an intensity frame are at most 5 bits wide.
  auto ratioFor = [&](uint32_t position) { return ratios[position & 31]; };

  // Long band 21 and short band 12 carry no scale factor of their own: they
  // take the position of the band below.
  if (!rightRecord.isShort) {
    for (uint32_t band = rightRecord.zeroFromBand; band <= 21; ++band) {
      const uint32_t start = bands_.longStart[band];
      if (start >= leftCount) break;
      const uint32_t positionBand = std::min<uint32_t>(band, 20);
      ApplyIntensity(left, right, start, bands_.longWidth[band], 1,
                     ratioFor(scalefacLong_[granule][1][positionBand]));
    }
    return;
  }
  for (uint32_t w = 0; w < 3; ++w) {
    for (uint32_t band = rightRecord.zeroFromShortBand[w]; band <= 12; ++band) {
      const uint32_t start = 3u * bands_.shortStart[band];
      if (start >= leftCount) break;
      const uint32_t positionBand = std::min<uint32_t>(band, 11);
      ApplyIntensity(left, right, start + w, bands_.shortWidth[band], 3,
                     ratioFor(scalefacShort_[granule][1][positionBand][w]));
    }
  }
}

}  // namespace tavrik::mpeg
