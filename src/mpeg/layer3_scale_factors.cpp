// Layer III scale factors: MPEG-1 (ISO/IEC 11172-3 2.4.2.7 with scfsi reuse in
// granule 1) and MPEG-2/2.5 (ISO/IEC 13818-3 2.4.3.2, partitions by slen rows).
#include <cstring>

#include "mpeg/layer3_decoder.h"

namespace tavrik::mpeg {

// The low four bits of scalefacCompress pick slen1 and slen2. Factors are stored as read, as small
// unsigned values; granule 1 may take its long factors from granule 0 through scfsi.
void Layer3Decoder::ReadScaleFactorsMpeg1(Layer3BitReader& reader, uint32_t granule, uint32_t channel) {
  const GranuleChannel& info = granules_[granule][channel];
  const uint32_t slen1 = kSlen1[info.scalefacCompress & 15];
  const uint32_t slen2 = kSlen2[info.scalefacCompress & 15];
  uint8_t* longFactors = scalefacLong_[granule][channel];
  uint8_t (*shortFactors)[3] = scalefacShort_[granule][channel];

  // Short blocks never reuse granule 0 factors. Each band from firstShortBand to 11 reads one
  // factor per window, bands below 6 with slen1 and the rest with slen2. A mixed block first reads
  // long bands 0-7 with slen1, then starts its short bands at 3.
  if (info.IsShort()) {
    uint32_t firstShortBand = 0;
    if (info.mixedBlock) {
      for (uint32_t band = 0; band < 8; ++band) longFactors[band] = static_cast<uint8_t>(reader.Read(slen1));
      firstShortBand = 3;
    }
    for (uint32_t band = firstShortBand; band < 12; ++band) {
      const uint32_t slen = band < 6 ? slen1 : slen2;
      for (uint32_t w = 0; w < 3; ++w) shortFactors[band][w] = static_cast<uint8_t>(reader.Read(slen));
    }
    return;
  }

  // scfsi bits 8, 4, 2, 1 cover bands 0-5, 6-10, 11-15 and 16-20 of granule 1.
  static constexpr uint32_t kGroupStart[5] = {0, 6, 11, 16, 21};
  // Groups 0 and 1 (bands 0-10) use slen1, groups 2 and 3 (bands 11-20) use slen2, and band 21 is
  // never written. For example, granule 1 with scfsi 0b1010 copies bands 0-5 and 11-15 from
  // granule 0 without reading bits for them.
  for (uint32_t group = 0; group < 4; ++group) {
    const uint32_t slen = group < 2 ? slen1 : slen2;
    const bool reuse = granule == 1 && (scfsi_[channel] & (8u >> group));
    for (uint32_t band = kGroupStart[group]; band < kGroupStart[group + 1]; ++band) {
      longFactors[band] = reuse ? scalefacLong_[0][channel][band] : static_cast<uint8_t>(reader.Read(slen));
    }
  }
}

// Unpacks scalefacCompress into up to four slen widths and a row of kPartitionBands, then reads
// the partitions in order. With intensityRight, half is compress >> 1; for example, compress 100
// gives half 50, so slen is {1, 2, 2} in row 3. Without it, compress 300 gives slen {3, 3, 3, 0}
// in row 0. preflag is set only when compress is at least 500 and intensityRight is false.
void Layer3Decoder::ReadScaleFactorsMpeg2(Layer3BitReader& reader, uint32_t granule, uint32_t channel,
                                          bool intensityRight) {
  GranuleChannel& info = granules_[granule][channel];
  const uint32_t compress = info.scalefacCompress;
  uint32_t slen[4] = {};
  uint32_t row = 0;
  if (intensityRight) {
    const uint32_t half = compress >> 1;
    if (half < 180) {
      slen[0] = half / 36;
      slen[1] = (half % 36) / 6;
      slen[2] = (half % 36) % 6;
      row = 3;
    } else if (half < 244) {
      const uint32_t h = half - 180;
      slen[0] = h / 16;
      slen[1] = (h % 16) / 4;
      slen[2] = h % 4;
      row = 4;
    } else {
      const uint32_t h = half - 244;
      slen[0] = h / 3;
      slen[1] = h % 3;
      row = 5;
    }
    info.preflag = 0;
  } else if (compress < 400) {
    slen[0] = (compress >> 4) / 5;
    slen[1] = (compress >> 4) % 5;
    slen[2] = (compress & 15) >> 2;
    slen[3] = compress & 3;
    row = 0;
    info.preflag = 0;
  } else if (compress < 500) {
    const uint32_t c = compress - 400;
    slen[0] = (c >> 2) / 5;
    slen[1] = (c >> 2) % 5;
    slen[2] = c & 3;
    row = 1;
    info.preflag = 0;
  } else {
    const uint32_t c = compress - 500;
    slen[0] = c / 3;
    slen[1] = c % 3;
    row = 2;
    info.preflag = 1;
  }

  // kind selects the column: 0 for long blocks, 1 for short blocks, 2 for mixed blocks.
  const uint32_t kind = !info.IsShort() ? 0 : (info.IsMixedShort() ? 2 : 1);
  uint32_t bandCount[4];
  for (uint32_t p = 0; p < 4; ++p) bandCount[p] = kPartitionBands[row][kind][p];
  // Row 2 of a mixed block splits its first partition into the six long bands
  // and three short bands, both read with the first slen.
  if (row == 2 && kind == 2) {
    // After the shift, partitions 0 and 1 both use the first width, partition 2 uses the second,
    // and partition 3 reads nothing.
    slen[3] = 0;
    slen[2] = slen[1];
    slen[1] = slen[0];
  }

  uint8_t* longFactors = scalefacLong_[granule][channel];
  uint8_t (*shortFactors)[3] = scalefacShort_[granule][channel];
  // The low bit of compress selects the intensityMpeg2 table row used for this granule.
  if (intensityRight) intensityScale_[granule] = compress & 1;
  uint32_t longBand = 0;
  // Mixed short factors start at band 3, the same firstShortBand that Requantize uses.
  uint32_t shortBand = kind == 2 ? 3 : 0;
  for (uint32_t p = 0; p < 4; ++p) {
    const uint32_t bits = slen[p];
    // Long bands: a long block's partitions, or a mixed block's first one.
    const bool longPartition = kind == 0 || (kind == 2 && p == 0);
    // A zero width stores 0 without reading any bits. Writes stop at 22 long bands and 13 short
    // bands, and the remaining bands of that partition read nothing.
    for (uint32_t n = 0; n < bandCount[p]; ++n) {
      if (longPartition) {
        if (longBand >= 22) break;
        longFactors[longBand] = static_cast<uint8_t>(bits ? reader.Read(bits) : 0);
        ++longBand;
      } else {
        if (shortBand >= 13) break;
        for (uint32_t w = 0; w < 3; ++w) {
          shortFactors[shortBand][w] = static_cast<uint8_t>(bits ? reader.Read(bits) : 0);
        }
        ++shortBand;
      }
    }
  }
}

}  // namespace tavrik::mpeg
