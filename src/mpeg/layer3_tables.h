// Constant tables of Layer III decoding: scale factor bands by version and
// sample rate, and the numeric tables built once by formula (gains, the 4/3
// power, intensity ratios, antialias butterflies, IMDCT windows and constants).
#pragma once

#include <cstdint>

namespace tavrik::mpeg {

// Scale factor band boundaries in lines of one granule (576 lines).
struct BandTable {
  uint16_t longStart[23] = {};   // long band b spans longStart[b] .. longStart[b + 1]
  uint16_t shortStart[14] = {};  // per window; the lines of short band b start at 3 x shortStart[b]
  uint16_t longWidth[22] = {};
  uint16_t shortWidth[13] = {};
};

// version 1, 2 or 3 (MPEG-2.5) and the header's sample-rate index 0..2.
BandTable BandTableFor(uint32_t version, uint32_t sampleRateIndex);

// Long-block preemphasis added to the scale factors when preflag is set.
inline constexpr uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// MPEG-1 scale factor bit widths by scalefac_compress.
inline constexpr uint8_t kSlen1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
inline constexpr uint8_t kSlen2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};

// MPEG-2/2.5 scale factor partitions (ISO/IEC 13818-3 Table B.2.4.3.4): bands
// per partition for each slen row and block kind (long, short, mixed). Short
// counts are in bands, each read as three windows; mixed rows count the six
// long bands first.
inline constexpr uint8_t kPartitionBands[6][3][4] = {
    {{6, 5, 5, 5}, {3, 3, 3, 3}, {6, 3, 3, 3}},
    {{6, 5, 7, 3}, {3, 3, 4, 2}, {6, 3, 4, 2}},
    {{11, 10, 0, 0}, {6, 6, 0, 0}, {6, 3, 6, 0}},
    {{7, 7, 7, 0}, {4, 4, 4, 0}, {6, 5, 4, 0}},
    {{6, 6, 6, 3}, {4, 3, 3, 2}, {6, 4, 3, 2}},
    {{8, 8, 5, 0}, {5, 4, 3, 0}, {6, 6, 3, 0}},
};

class Layer3Tables {
 public:
  static const Layer3Tables& Get();

  // 2^((i - 156) / 4); global_gain g uses entry g + 6 (the standard's
  // 2^((g - 210) / 4) times 32768), M/S frames g + 4.
  float gain[262];
  // 2^(-0.5 x m x (k + j)) for m = 1, 2, j = 0..3, k = 0..31, row (m - 1) x 4 + j.
  float scalefacMultiplier[8][32];
  // sign(v) x |v|^(4/3) for v = -32..31, at index v + 32.
  float power[64];
  float subblockGain[8];  // 2^(-2 x j)
  // MPEG-1 intensity ratio pairs (left, right) by position 0..7; set 1 for M/S frames.
  float intensityMpeg1[2][8][2];
  // MPEG-2 intensity ratio pairs [intensity_scale][M/S][position 0..31][left, right].
  // Position 7 is illegal whatever the scale factor's width, as in MPEG-1 (the
  // reference decoder, mpg123 and the encoders that write these streams agree).
  float intensityMpeg2[2][2][32][2];
  float antialiasCs[8];
  float antialiasCa[8];
  alignas(32) float imdctWindow[4][40];  // by block type; 36 values and 4 zeros for 8-wide loads
  // The fast IMDCTs' output stage: window value i times the sign of the
  // unfolding and the DCT-IV's scale 1 / (2 cos(pi (2n + 1) / 72)) of the
  // output n it takes (n = i + 9 below 9, 26 - i below 27, i - 27 above),
  // by block type (entry 2 unused); the short one with 24 for 72 and 3, 8
  // and 9 for 9, 26 and 27.
  float imdctLongWindow[4][36];
  float imdctShortWindow[12];
  // Constants of the 9-point DCT-III (cosines of multiples of 10 degrees,
  // sqrt(3) / 2) and the scales of the odd halves: 1 / (2 cos(pi (2n + 1) / 36))
  // for the 9-point DCT-IV, 1 / (2 cos(pi (2n + 1) / 12)) for the 3-point one.
  float cos10, cos20, cos40, cos50, cos70, cos80, halfSqrt3;
  float dct9OddScale[9];
  float dct3OddScale[3];

 private:
  Layer3Tables();
};

}  // namespace tavrik::mpeg
